#include "driver/screen.h"

#include <string>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "platform/console.h"

namespace {

// The art is stored in rows of 122 bytes but printed in blocks of 121, which
// is what its drawing is made for.
constexpr unsigned kBannerBlock = 121;

void PrintNormalScreen(platform::Console& console, const EmbeddedResource& banner, const std::wstring& status,
                       bool belowNotes) {
  if (!belowNotes) PrintBanner(console, banner.data(), static_cast<unsigned>(banner.size()));
  console.Show(L"\n");
  console.Write(std::wstring(L"\n\t\t\t\t") + kTitlePrefix + kVersion + L"\n\n");
  console.Write(kCredits);
  console.Show(L"\n");
  console.Write(kThanks);
  console.Show(L"\n");
  console.Write(status + kMenu + kMenuPrompt);
}

void PrintTestScreen(platform::Console& console, const std::wstring& status) {
  console.Write(kTestModeNotice + status + kTestMenu);
}

}  // namespace

void PrintBanner(platform::Console& console, const unsigned char* data, unsigned size) {
  // Only the first block of every three is printed, and the art is drawn for
  // that: a block is one byte shorter than a stored row (120 characters and
  // CR LF), so printed block k begins 3k bytes before row 3k, and each line
  // on the screen joins the start of one stored row to the end of the row
  // two below it (tools/make_banner.py composes the picture so).  What is
  // never printed only fills the resource's fixed shape, which the pack
  // checker holds it to.
  // The art is printable ASCII (the pack checker sees to it), the same in
  // either width.
  std::wstring shown;
  for (unsigned i = 0; i < size; ++i)
    if ((i / kBannerBlock) % 3 == 0) shown.push_back(static_cast<wchar_t>(data[i]));
  console.Write(shown);
}

void ShowBannerAndMenu(platform::Console& console, bool testMode, const std::wstring& status,
                       bool belowNotes) {
  platform::SetConsoleSize(kConsoleColumns, kConsoleRows);
  const EmbeddedResource banner(BANNER_ID);
  if (testMode)
    PrintTestScreen(console, status);
  else
    PrintNormalScreen(console, banner, status, belowNotes);
}
