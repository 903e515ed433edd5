// The key prompt and the fatal exits on the scripted console.
#include "prompts/prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_run.h"
#include "platform/lifetime.h"
#include "screen/windows.h"

namespace {

struct Answer {
    char key = 0;
    char result = 0;
    bool extended = false;
};

// Runs ChooseKey once on the keys and reports the answer.
Answer Choose(std::string_view keys, const KeySet& ordinary, const KeySet& extendedKeys,
              bool raiseCase, ConsoleRun* runOut = nullptr) {
    Answer a;
    ConsoleRun run = RunScripted(
        keys, [&] { a.result = ChooseKey(a.key, ordinary, extendedKeys, raiseCase, a.extended); });
    EXPECT_FALSE(run.scriptEnded) << "no key of the script was accepted";
    if (runOut != nullptr) *runOut = std::move(run);
    return a;
}

TEST(ChooseKey, KeySetsCaseAndExtendedKeys) {
    struct Case {
        const char* name;
        const char* keys;
        KeySet ordinary;
        KeySet extendedKeys;
        bool raiseCase;
        int expected;  // the result, as 0..255
        bool extended;
        int bells;
    };
    const KeySet yesNo = Keys({'n', 'N', 'Y', 'y', 27});
    const Case cases[] = {
        {"raised letter", "y", yesNo, NoKeys, true, 'Y', false, 0},
        {"letter kept without raising", "y", yesNo, NoKeys, false, 'y', false, 0},
        {"wrong keys ring until one fits", "xq1n", yesNo, NoKeys, true, 'N', false, 3},
        {"Esc", "{Esc}", yesNo, NoKeys, true, 27, false, 0},
        {"character above 127 unchanged", "é", AllKeys, AllKeys, true, 0x82, false, 0},
        {"digit unchanged", "7", KeyRange('1', '7'), NoKeys, true, '7', false, 0},
        {"F1 refused without extended keys", "{F1}y", yesNo, NoKeys, true, 'Y', false, 1},
        {"F1 accepted as its scan code", "{F1}", AllKeys, AllKeys, true, 59, true, 0},
        {"extended code never raised", "{Alt-]}", AllKeys, AllKeys, true, 27, true, 0},
        {"extended in set, ordinary not", "a{Down}", NoKeys, Keys({80}), true, 80, true, 1},
        {"raised key must be in the set as raised", "ay", Keys({'a', 'Y'}), NoKeys, true, 'Y',
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRun run;
        const Answer a = Choose(c.keys, c.ordinary, c.extendedKeys, c.raiseCase, &run);
        EXPECT_EQ(static_cast<std::uint8_t>(a.result), c.expected);
        EXPECT_EQ(a.key, a.result);
        EXPECT_EQ(a.extended, c.extended);
        EXPECT_EQ(run.bells, c.bells);
        EXPECT_EQ(run.keysLeft, 0);
    }
}

TEST(ChooseKey, NeverEchoesTheKey) {
    const ConsoleRun run = RunScripted("xy", [] {
        char key = 0;
        bool extended = false;
        ChooseKey(key, Keys({'y'}), NoKeys, false, extended);
    });
    EXPECT_EQ(run.output, "\a");  // only the bell for x
    EXPECT_EQ(run.screen.Line(1), std::string(80, ' '));
}

TEST(ChooseKey, CtrlBreakEndsTheProgramWith255) {
    bool returned = false;
    const ConsoleRun run = RunScripted("{Ctrl-Break}y", [&] {
        char key = 0;
        bool extended = false;
        ChooseKey(key, AllKeys, AllKeys, true, extended);
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_FALSE(run.scriptEnded);
    EXPECT_EQ(run.keysLeft, 0);  // the keyboard is emptied
    EXPECT_EQ(run.screen.Line(1).substr(0, 2), "^C");
}

TEST(CheckIoResult, ZeroWritesNothingAndReturns) {
    bool returned = false;
    const ConsoleRun run = RunScripted("", [&] {
        SetIoResult(0);
        CheckIoResult();
        returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.bells, 0);
    EXPECT_TRUE(run.delays.empty());
}

TEST(CheckIoResult, NamesTheCodeThenReturnsToDosAfterBellAndPause) {
    struct Case {
        std::uint16_t code;
        const char* line;
    };
    const Case cases[] = {
        {2, "File Not Found"},       {3, "Path Not Found"},    {5, "Directory Full"},
        {101, "Disk Full"},          {152, "Drive Door Open"}, {4, "IO Error # 4"},
        {65535, "IO Error # 65535"},
    };
    // The exit code is the DOS code the line names; one no exit status can hold has its own.
    const auto exitCodeOf = [](std::uint16_t code) {
        return code <= 255 ? int{code} : ExitIoCodeTooLarge;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bool returned = false;
        const ConsoleRun run = RunScripted("", [&] {
            SetIoResult(c.code);
            CheckIoResult();
            returned = true;
        });
        EXPECT_FALSE(returned);
        EXPECT_EQ(run.exitCode, exitCodeOf(c.code));
        EXPECT_EQ(FatalReport, c.line);
        EXPECT_EQ(run.output, std::string(c.line) + "\r\nReturning to DOS\r\n\a");
        EXPECT_EQ(run.bells, 1);
        EXPECT_EQ(run.delays, std::vector<unsigned>{3000});
        // The message is on the screen during the pause, in the window at the cursor.
        ASSERT_EQ(run.waits.size(), 1u);
        const auto& shown = run.waits[0].screen;
        EXPECT_EQ(shown.Line(1).substr(0, std::string_view(c.line).size()), c.line);
        EXPECT_EQ(shown.Line(2).substr(0, 16), "Returning to DOS");
    }
}

TEST(FatalExit, WritesAtMost100CharactersAndEndsWithItsCodeThroughTheExitChain) {
    static bool chainRan = false;
    chainRan = false;
    const std::string message(150, 'm');
    const ConsoleRun run = RunScripted("", [&] {
        PushExitProc([] { chainRan = true; });
        FatalExit(ShortStr(message));
    });
    EXPECT_TRUE(chainRan);
    EXPECT_EQ(run.exitCode, ExitDamagedArchive);
    EXPECT_EQ(run.output, std::string(100, 'm') + "\r\nReturning to DOS\r\n\a");
    EXPECT_EQ(run.bells, 1);
    EXPECT_EQ(run.delays, std::vector<unsigned>{3000});
    // 100 characters wrap in the 80-column window: 80 on row 1, 20 on row 2.
    const auto& shown = run.waits.back().screen;
    EXPECT_EQ(shown.Line(1), std::string(80, 'm'));
    EXPECT_EQ(shown.Line(2).substr(0, 21), std::string(20, 'm') + " ");
    EXPECT_EQ(shown.Line(3).substr(0, 16), "Returning to DOS");
}

TEST(FatalExit, WritesInTheCurrentWindow) {
    const ConsoleRun run = RunScripted("", [] {
        OpenFramedWindow(1, 1, 80, 25, 0x07, 0x07, "");
        ClearWindow();
        FatalExit("Stack overflow");
    });
    EXPECT_EQ(run.screen.Line(2).substr(0, 18), "│Stack overflow ");
    EXPECT_EQ(run.screen.Line(3).substr(0, 19), "│Returning to DOS");
}

}  // namespace
