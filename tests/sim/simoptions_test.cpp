// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simoptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvo {
namespace {

// Mixes "--name value" and "--name=value" forms, decimal and hex ids, and edge values such as 0
// latency and the largest 64-bit seed, to show each lands in its field.
TEST(SimOptions, EveryOptionLandsInItsField) {
    SimOptions o;
    std::string error;
    // No program name is passed; the list starts at the first option.
    ASSERT_TRUE(ParseSimOptions({"--state",
                                 "in.csv",
                                 "--save=out.csv",
                                 "--link",
                                 "/tmp/gyro",
                                 "--log",
                                 "--drop",
                                 "0.25",
                                 "--corrupt=1",
                                 "--split",
                                 "30",
                                 "--split-at",
                                 "escape",
                                 "--corrupt-value",
                                 "0.125",
                                 "--latency",
                                 "0",
                                 "--silent-id",
                                 "0x85",
                                 "--silent-id",
                                 "156",
                                 "--wrong-echo-id",
                                 "0X9b",
                                 "--stop-after",
                                 "0",
                                 "--hang-up-after",
                                 "40",
                                 "--seed",
                                 "18446744073709551615"},
                                o, error))
        << error;
    EXPECT_EQ(o.statePath, "in.csv");
    EXPECT_EQ(o.savePath, "out.csv");
    EXPECT_EQ(o.linkPath, "/tmp/gyro");
    EXPECT_TRUE(o.log);
    // help stays false when --help is absent.
    EXPECT_FALSE(o.help);
    // 0.25 and 0.125 are exact in binary, so comparing the doubles with EXPECT_EQ is exact here.
    EXPECT_EQ(o.faults.dropProbability, 0.25);
    EXPECT_EQ(o.faults.corruptProbability, 1.0);
    EXPECT_EQ(o.faults.splitPauseMs, 30);
    // "--split-at escape" sets splitAfterEscape and leaves splitAfterBytes at 0.
    EXPECT_TRUE(o.faults.splitAfterEscape);
    EXPECT_FALSE(o.faults.splitAfterBytes);
    EXPECT_EQ(o.faults.valueCorruptProbability, 0.125);
    SimOptions cutAt;
    // Here --split-at comes before --split, so the pairing check does not depend on order; a
    // number sets splitAfterBytes and leaves splitAfterEscape false.
    ASSERT_TRUE(ParseSimOptions({"--split-at=9", "--split", "5"}, cutAt, error)) << error;
    EXPECT_EQ(cutAt.faults.splitAfterBytes, 9u);
    EXPECT_FALSE(cutAt.faults.splitAfterEscape);
    EXPECT_EQ(o.faults.latencyMs, 0);
    // Repeated --silent-id adds to one set: "0x85" and decimal "156", which is 0x9C, both land in
    // it.
    EXPECT_EQ(o.faults.silentIds, (std::set<uint8_t>{0x85, 0x9C}));
    // Hex prefix and digits are read without regard to case: "0X9b" gives 0x9B.
    EXPECT_EQ(o.faults.wrongEchoIds, (std::set<uint8_t>{0x9B}));
    // --stop-after accepts 0, unlike --hang-up-after, whose lowest value is 1.
    EXPECT_EQ(o.faults.stopAfterFrames, 0u);
    EXPECT_EQ(o.faults.hangUpAfterFrames, 40u);
    // 18446744073709551615 is 2^64 - 1, the largest seed accepted; a value with one digit more is
    // rejected in the bad cases.
    EXPECT_EQ(o.faults.seed, 18446744073709551615ull);
}

// An empty argument list succeeds and leaves every fault checked here off and the state path
// empty.
TEST(SimOptions, NoOptionsMeanNoFaults) {
    SimOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimOptions({}, o, error));
    EXPECT_EQ(o.faults.dropProbability, 0);
    EXPECT_EQ(o.faults.corruptProbability, 0);
    // splitPauseMs, splitAfterBytes, stopAfterFrames and hangUpAfterFrames use 0 for off, hence
    // EXPECT_FALSE.
    EXPECT_FALSE(o.faults.splitPauseMs);
    EXPECT_FALSE(o.faults.splitAfterBytes);
    EXPECT_FALSE(o.faults.splitAfterEscape);
    EXPECT_EQ(o.faults.valueCorruptProbability, 0);
    EXPECT_FALSE(o.faults.stopAfterFrames);
    EXPECT_FALSE(o.faults.hangUpAfterFrames);
    EXPECT_TRUE(o.faults.silentIds.empty());
    EXPECT_TRUE(o.statePath.empty());
}

// One rejected command line and the exact error text it must produce.
struct BadCase {
    std::vector<std::string> args;
    std::string error;
};

// Each message names the option and quotes the rejected text, and the parse must report failure.
TEST(SimOptions, BadOptionsGiveOneClearLine) {
    // "nan" is rejected like an out-of-range value; 0x100 is 256, one past the highest id; "0x"
    // has no digits; the 20-digit seed is above 2^64 - 1; --split-at alone fails because it needs
    // --split.
    const BadCase cases[] = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"port"}, "unknown option \"port\""},
        {{"--drop"}, "--drop needs a value"},
        {{"--drop", "1.5"}, "--drop needs a probability from 0 to 1, not \"1.5\""},
        {{"--corrupt=-0.1"}, "--corrupt needs a probability from 0 to 1, not \"-0.1\""},
        {{"--corrupt", "nan"}, "--corrupt needs a probability from 0 to 1, not \"nan\""},
        {{"--split", "ten"}, "--split needs milliseconds from 0 to 600000, not \"ten\""},
        {{"--split", "5", "--split-at", "0"},
         "--split-at needs a number of bytes from 1 to 20, or escape, not \"0\""},
        {{"--split", "5", "--split-at", "21"},
         "--split-at needs a number of bytes from 1 to 20, or escape, not \"21\""},
        {{"--split-at", "escape"}, "--split-at needs --split MS, the pause between the two parts"},
        {{"--corrupt-value", "2"}, "--corrupt-value needs a probability from 0 to 1, not \"2\""},
        {{"--latency", "-5"}, "--latency needs milliseconds from 0 to 600000, not \"-5\""},
        {{"--latency", "600001"}, "--latency needs milliseconds from 0 to 600000, not \"600001\""},
        {{"--silent-id", "0x100"},
         "--silent-id needs a parameter id from 0 to 255 (0x85 or 133), not \"0x100\""},
        {{"--wrong-echo-id", "0x"},
         "--wrong-echo-id needs a parameter id from 0 to 255 (0x85 or 133), not \"0x\""},
        {{"--hang-up-after", "0"}, "--hang-up-after needs a number of frames from 1 up, not \"0\""},
        {{"--stop-after", "3x"}, "--stop-after needs a number of frames, not \"3x\""},
        {{"--seed", "99999999999999999999"},
         "--seed needs a whole number, not \"99999999999999999999\""},
        {{"--log=yes"}, "--log takes no value"},
        {{"--state", ""}, "--state needs a file name, not \"\""},
    };
    for (const auto& c : cases) {
        SimOptions o;
        std::string error;
        // args[0] is streamed so that a failing case can be told apart in the output.
        EXPECT_FALSE(ParseSimOptions(c.args, o, error)) << c.args[0];
        EXPECT_EQ(error, c.error);
        // The message holds no newline; the program prints it as one line between its own prefix
        // and help hint.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// Only checks that each name appears somewhere in the text; "--split-at N" and "--split-at escape"
// are looked for as separate forms.
TEST(SimOptions, HelpNamesEveryOption) {
    const std::string help = SimHelpText();
    for (const char* option :
         {"--state", "--save", "--link", "--log", "--drop", "--corrupt", "--corrupt-value",
          "--split", "--split-at N", "--split-at escape", "--latency", "--silent-id",
          "--wrong-echo-id", "--stop-after", "--hang-up-after", "--seed", "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

} // namespace
} // namespace telvo
