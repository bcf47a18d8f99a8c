/*
 * Turns an error's code into the sentence the player reads and writes it to wide standard output.
 * ReportError asks ErrorMessage for the text and, when it gets null, prints a general sentence
 * ending in the number.
 */
#include "driver/errors.h"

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
    // Null marks a code without a message, so callers must test for it before printing.
    default:
      return nullptr;
  }
}

void ReportError(const errortype& error) {
  if (const wchar_t* message = ErrorMessage(error.code))
    std::wcout << message;
  else
    std::wcout << L"汉化包安装程序发生了未知的错误，错误代码为：" << error.code;
}
