#include "core/errors.h"

#include <iostream>

const wchar_t* ErrorMessage(std::int32_t code) {
  switch (code) {
    case ResourceLoadFailed:
      return L"调取汉化资源文件失败，请检查汉化包是否受损。";
    case GameFileAccessFailed:
      return L"访问游戏文件失败，请确认本程序已经放在Velmarra文件夹下，并且游戏文件没有被其他程序占用。";
    case FileReleaseFailed:
      return L"释放文件因未知原因失败。";
    case LogReadFailed:
      return L"未能正确读取日志文件，无法确定汉化是否成功完成。";
    case InstallFinishedWithErrors:
      return L"汉化安装已完成，但安装过程中出现了一些错误，因此不能确定是否成功。\n"
             L"在orvel.log文件中有关于错误的更详细的信息。";
    case FileDeleteFailed:
      return L"尝试删除文件因未知原因失败。";
    case RenameFailed:
      return L"重命名文件失败，未能还原英文文件。";
    case TextSegmentNotFound:
      return L"未能在游戏文件中找到文本段的位置，可能是因为游戏版本不同或游戏文件已损坏导致的，汉化因而未能安装。";
    case BackupNotWhole:
      return L"英文备份文件TechnicalManual\\package.nw.bak不完整或已损坏，未能通过7-Zip的完整性测试。"
             L"操作已停止，手册文件没有被改动。";
    case BackupFailed:
      return L"备份英文文件TechnicalManual\\package.nw失败，可能是磁盘空间不足。汉化没有安装，手册文件没有被改动。";
    case TempFolderNotOurs:
      return L"游戏文件夹中已有一个不是本程序创建的temp，为免删除您的文件，安装已停止。请将它移走或改名后再试。";
    case BookArchiveNotOurs:
      return L"游戏文件夹中已有一个不是本程序释放的book.zip，为免删除您的文件，安装已停止。请将它移走或改名后再试。";
    case ArchiverNotOurs:
      return L"游戏文件夹中已有一个不是本程序释放的7-Zip程序文件（7za.exe或7za），为免删除您的文件，安装已停止。"
             L"请将它移走或改名后再试。";
    case AnotherInstallerRunning:
      return L"另一个汉化包安装程序正在这个游戏文件夹中运行，请等它结束后再运行本程序。";
    case TextHoldsMarkerWord:
      return L"要写入的文本表中含有“English”或“French”字样，写入后将无法再找到游戏文件中的文本段，因此没有写入。";
    case ExtractFailed:
      return L"解压中文汉化数据失败，汉化没有安装，手册文件没有被改动。\n在orvel.log文件中有关于错误的更详细的信息。";
    case ArchiverTimedOut:
      return L"7-Zip运行超过30分钟仍未结束，已被终止，操作因而没有完成。";
    default:
      return nullptr;
  }
}

void AbortOnMissingTestFile(const wchar_t* name) {
  // The console's lines first, so that the message comes after them.
  std::wcout.flush();
  std::wcerr << L"Error on orveltest\\" << name << L"!\n";
  std::wcerr.flush();
  throw aborttype{1};
}

void ReportError(const errortype& error) {
  if (const wchar_t* message = ErrorMessage(error.code))
    std::wcout << message;
  else
    std::wcout << L"汉化包安装程序发生了未知的错误，错误代码为：" << error.code;
}
