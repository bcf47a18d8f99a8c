#include "driver/screen.h"

#include <iostream>

#include "core/embedded_resource.h"
#include "platform/console.h"

const wchar_t kVersion[] = L"V1.3.0Vidi6";
const wchar_t kTitlePrefix[] = L"《远星：维尔玛拉》ORVEL简体中文汉化包-";

namespace {

constexpr short kConsoleColumns = 123;
constexpr short kConsoleRows = 40;
// The art is stored in rows of 122 bytes but printed in blocks of 121, which
// is what its drawing is made for.
constexpr unsigned kBannerBlock = 121;

void PrintCredits() {
  std::wcout << L"\t\tORVEL《维尔玛拉》汉化组成员：\n"
             << L"\t\t策划：组员甲、组员乙 \n"
             << L"\t\t翻译：组员丙、组员丁、组员戊、组员己\n"
             << L"\t\t校对：组员庚、组员辛\n"
             << L"\t\t顾问：组员壬、组员癸\n";
}

void PrintNormalScreen(const EmbeddedResource& banner) {
  PrintBanner(banner.data(), static_cast<unsigned>(banner.size()));
  std::wcout << std::endl;
  std::wcout << L"\n\t\t\t\t" << kTitlePrefix << kVersion << L"\n\n";
  PrintCredits();
  std::wcout << std::endl;
  std::wcout << L"\t\t在此感谢友邻汉化组的帮助\n";
  std::wcout << std::endl;
  std::wcout << L"\t请将本程序放入游戏根目录（Velmarra文件夹）后运行。\n"
             << L"\t请选择功能：\n"
             << L"\t\t1.安装游戏汉化\n"
             << L"\t\t2.还原游戏英文\n"
             << L"\t\t3.安装远征手册汉化\n"
             << L"\t\t4.还原远征手册英文\n"
             << L"\t键入相应的选项编号并回车：";
}

void PrintTestScreen() {
  std::wcout
      << L"检测到\"orveltest\"文件夹，安装程序以内部测试模式启动。\n"
      << L"请确保orveltest文件夹内有以下内容：\n"
      << L"\t文件 English.csv——从平台处下载的、或是经过自己修改的游戏汉化文件；\n"
      << L"\t文件 book.zip——远征手册package.nw文件解压汉化后的文件打包而成的压缩包（只需要打包修改过的文件即可）；\n"
      << L"以上文件一旦缺少，对应的功能将不能正常运行，且程序并不会特意检测相应错误，因此可能出现不可知的问题。\n"
      << L"测试模式下程序也不一定会备份原有的英文文件，请自行做好备份。\n"
      << L"\n\n\t请选择功能：\n\t\t1.安装游戏汉化\n\t\t2.(不可用)\n\t\t3.安装远征手册汉化\n\t\t4.(不可用)\n";
}

}  // namespace

void PrintBanner(const unsigned char* data, unsigned size) {
  for (unsigned i = 0; i < size; ++i)
    if ((i / kBannerBlock) % 3 == 0) std::wcout << static_cast<char>(data[i]);
}

void ShowBannerAndMenu(bool testMode) {
  platform::SetConsoleSize(kConsoleColumns, kConsoleRows);
  const EmbeddedResource banner(kBannerId);
  if (testMode)
    PrintTestScreen();
  else
    PrintNormalScreen(banner);
}
