#include "installer/info_screens.h"

#include <array>
#include <string_view>

#include "installer/installer_state.h"
#include "platform/pc/console.h"
#include "prompts/prompts.h"
#include "screen/colors.h"
#include "screen/windows.h"

namespace {

// A paragraph break in a WriteTextLine run: one row down without writing.
void ParagraphBreak() {
    GotoTextRow(CursorScreenRow());
}

// Paragraphs of lines, each line one row below the last and a blank row between paragraphs.
template <std::size_t N>
void WriteParagraph(const std::array<std::string_view, N>& lines) {
    for (const std::string_view line : lines)
        WriteTextLine(ShortStr(line));
}

// The full-screen window of an information screen: frame and title in one logical colour,
// whatever follows in logical colour 7.
void OpenFullScreen(std::uint8_t frameColour, std::string_view title) {
    SetTextColor(ColorMap[frameColour]);
    OpenFramedWindow(1, 1, 80, 25, TextAttribute, TextAttribute, title);
    SetTextColor(ColorMap[7]);
}

// The highlighted key prompt on the last window row, centred.
void KeyPrompt(std::string_view text) {
    GotoTextRow(23);
    SetTextColor(ColorMap[15]);
    PutCentred(text);
    SetTextColor(ColorMap[7]);
}

// Any key, the extended ones included, answers an information screen.
void WaitForAnyKey() {
    ChooseKey(ChoiceKey, AllKeys, AllKeys, true, ChoiceExtended);
}

}  // namespace

void GotoTextRow(std::uint8_t row) {
    GotoWindowXY(TextColumn, row);
}

void WriteTextLine(const ShortStr& text) {
    // The screen row of the cursor names the window row below it, because the interior of the
    // installer's windows starts on screen row 2.
    GotoTextRow(CursorScreenRow());
    PutString(text.view());
}

void ShowGreeting() {
    ConsoleGetCursor(SavedCursorPos, SavedCursorShape);
    ConsoleHideCursor();
    ClearWindow();
    OpenFullScreen(12, "  G_R_E_E_T_I_N_G_S !  ");
    GotoWindowXY(1, 1);
    GotoTextRow(1);
    WriteParagraph(std::array<std::string_view, 2>{
        "   This program will unload the various KAV files from the",
        "three archive files KAV2A.ARC, KAV2B.ARC and KAV2C.ARC.",
    });
    ParagraphBreak();
    WriteParagraph(std::array<std::string_view, 3>{
        "   If you will be unloading the files onto floppy disks,",
        "please make sure you have on hand a disk or disks with a ",
        "total of about 500K bytes free.",
    });
    ParagraphBreak();
    WriteParagraph(std::array<std::string_view, 5>{
        "   If you are unloading onto a hard disk, this program",
        "will seek your assistance in choosing a particular",
        "subdirectory in which the extracted files should reside.",
        "For most efficient operation of KAV, you should choose a",
        "subdirectory which is specified in your DOS path.",
    });
    ParagraphBreak();
    WriteParagraph(std::array<std::string_view, 6>{
        "   Once the files are unloaded, you can see a demonstration",
        "of KAV by changing to the subdirectory into which the files",
        "were placed and invoking the command \"KAVDEMO\" from the DOS",
        "system prompt.  For complete instructions, read the 90 page",
        "manual provided in the file KAV.DOC.  For a quicker start,",
        "invoke the command \"KAV ?\" from the DOS prompt for online help.",
    });
    KeyPrompt("Hit ESC to abort installation, any other key to proceed");
    WaitForAnyKey();
    // Only the key is compared, so an extended key whose scan code is 27 also ends the run.
    if (ChoiceKey == Escape) {
        AbortRequested = true;
        ClearWindow();
        GotoWindowXY(1, 1);
    }
}

void ShowThankYou() {
    OpenFullScreen(10, "  THANK YOU!  ");
    ClearWindow();
    GotoWindowXY(1, 1);
    GotoTextRow(2);
    PutCentred("   You have completed the installation procedure");
    ParagraphBreak();
    WriteParagraph(std::array<std::string_view, 4>{
        "   If you have extracted the demo files, you may now see a",
        "brief demonstration of KAV by changing to the subdirectory into",
        "which the files were placed and invoking the command \"KAVDEMO\"",
        "from the DOS system prompt.",
    });
    ParagraphBreak();
    WriteParagraph(std::array<std::string_view, 3>{
        "   For complete instructions, read the 90 page manual provided",
        "in the file KAV.DOC, which you will have if you have extracted",
        "the documentation files.",
    });
    ParagraphBreak();
    WriteParagraph(std::array<std::string_view, 2>{
        "   For a quicker start, invoke the command \"KAV ?\" from the DOS",
        "prompt for online help.",
    });
    ParagraphBreak();
    WriteParagraph(std::array<std::string_view, 3>{
        "   Some laptops and other clones may have difficulty showing",
        "KAV's color combinations.  If you face that problem, then",
        "take a look at section 2.5 of the manual for solutions.",
    });
    ParagraphBreak();
    WriteParagraph(std::array<std::string_view, 2>{
        "   With KAV's built-in CLONE procedure, you can customize",
        "KAV to your own style of use.  See chapter 13 of the manual.",
    });
    KeyPrompt("Hit any key to exit this installation program");
    WaitForAnyKey();
}
