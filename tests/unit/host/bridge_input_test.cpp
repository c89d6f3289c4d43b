// Bridge messages a page should never send: wrong argument types, absurd
// window geometry, deep nesting, lone surrogates. Each gets an error reply and
// the app keeps answering.

#include "app_harness.h"
#include "host/bridge_message.h"

#include <gtest/gtest.h>

#include <cmath>

using host::Json;
using tallomer::testing::AppHarness;

namespace {

// Wraps inner in depth pairs of brackets, so nested(3) is [[[1]]].
std::string nested(std::size_t depth, const std::string& inner = "1")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Pastes the arguments in as raw text, so tests can send what a Json value could not hold, such as
// 1e400 or half a surrogate pair. The command is not escaped either and must not contain quotes.
std::string message(const std::string& cmd, const std::string& args_json)
{
    return R"({"cmd":")" + cmd + R"(","args":)" + args_json + "}";
}

TEST(BridgeMessage, LoneSurrogateEscapesBecomeReplacementCharacters)
{
    struct Case {
        std::string given;
        std::string expected;
    };
    const std::vector<Case> cases {
        { R"(["a\ud800"])", R"(["a\uFFFD"])" }, { R"(["\udc00b"])", R"(["\uFFFDb"])" },
        { R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])" }, // a pair stays
        { R"(["\ud83d\ud83d\ude00"])", R"(["\uFFFD\ud83d\ude00"])" }, { R"(["\ude00\ud83d"])", R"(["\uFFFD\uFFFD"])" },
        { R"(["\\ud800"])", R"(["\\ud800"])" }, // an escaped backslash, then text
        { R"(["\"\ud800"])", R"(["\"\uFFFD"])" }, { R"(["\u00e9\n"])", R"(["\u00e9\n"])" },
        { R"(["\ud800)", R"(["\uFFFD)" },
        { R"(["\ud8"])", R"(["\ud8"])" }, // not an escape of four digits: left to the parser
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(host::repair_lone_surrogates(c.given), c.expected);
    }
}

TEST(BridgeMessage, DepthCountsBracketsOutsideStringsOnly)
{
    // The limit itself is allowed: three levels pass a limit of 3 and four do not.
    EXPECT_FALSE(host::nests_deeper_than(nested(3), 3));
    EXPECT_TRUE(host::nests_deeper_than(nested(4), 3));
    // Brace, bracket and brace make three levels; the brackets inside the string add none. In the
    // next case the escaped quote does not end the string, so its brackets do not count either.
    EXPECT_FALSE(host::nests_deeper_than(R"({"a":[{"b":"[[[[[[["}]})", 3));
    EXPECT_FALSE(host::nests_deeper_than(R"(["\"[[[[[["])", 1));
    // A closing bracket lowers the depth again, so four pairs side by side never get past one
    // level.
    EXPECT_FALSE(host::nests_deeper_than("[][][][]", 1));
    EXPECT_TRUE(host::nests_deeper_than("{\"a\":{\"b\":{}}}", 2));
}

TEST(BridgeMessage, ReadsCommandAndArgumentsOrRefusesTheMessage)
{
    auto plain = host::parse_bridge_message(R"({"cmd":"kv_read","args":{"key":"a"}})");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->name, "kv_read");
    EXPECT_EQ(plain->payload, (Json { { "key", "a" } }));

    auto no_args = host::parse_bridge_message(R"({"cmd":"get_platform","args":null})");
    ASSERT_TRUE(no_args);
    // Null arguments become an empty object, so a command sees the same payload whether the page
    // sent null or {}.
    EXPECT_EQ(no_args->payload, Json::object());

    auto lone = host::parse_bridge_message(R"({"cmd":"x","args":{"note":"ok \ud83d"}})");
    ASSERT_TRUE(lone) << lone.error();
    // The three bytes are the replacement character U+FFFD in UTF-8, which takes the place of the
    // unpaired half.
    EXPECT_EQ(lone->payload["note"], "ok \xEF\xBF\xBD");

    // The message's own braces are one level, so one array fewer than the limit lands exactly on
    // it and must pass.
    const std::string deepest = message("x", nested(host::MESSAGE_DEPTH_MAX - 1));
    EXPECT_TRUE(host::parse_bridge_message(deepest));
    auto deep = host::parse_bridge_message(message("x", nested(50'000)));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "invalid bridge message: nested deeper than 512 levels");

    // Empty text, values that are not objects, a missing or numeric cmd, a cut-off object and a
    // byte that is not UTF-8 all share one error, so the page is not told which of these it was.
    for (const char* bad : { "", "null", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x")", "\xff" }) {
        SCOPED_TRACE(bad);
        auto refused = host::parse_bridge_message(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), host::NOT_A_BRIDGE_MESSAGE);
    }
}

// Every input is answered with an error and changes nothing; a good call still
// answers afterwards.
TEST(BridgeInput, BadInputIsAnsweredWithAnErrorAndTheAppKeepsRunning)
{
    AppHarness harness;
    harness.start();
    // Taken before any bad message, so the end of the test can show that none of them moved or
    // resized the window.
    const auto size_before = harness.fake->window_state("main")->size;
    const auto position_before = harness.fake->window_state("main")->position;
    const std::string size = "plugin:window|set_size";
    const std::string position = "plugin:window|set_position";
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // The error names the innermost key at fault, such as width and not size. 4294967296 is 2 to
    // the power 32: it fits 64 bits but not the i32 of an exit code, while 18446744073709551615 is
    // too large even for an i64. 1e300 is a valid double and fails the range check, but 1e400 is
    // not, so that whole message is refused. Physical sizes take integers only, which rules out
    // 9e18 as well, since it is read as floating point.
    const std::vector<Case> cases {
        { "shell open, path a number", message("plugin:shell|open", R"({"path":5})"),
            "invalid args `path` for command `open`: invalid type: integer `5`, expected a string" },
        { "shell open, path null", message("plugin:shell|open", R"({"path":null})"),
            "invalid args `path` for command `open`: invalid type: null, expected a string" },
        { "shell open, no path", message("plugin:shell|open", "{}"),
            "invalid args `path` for command `open`: command open missing required key path" },
        { "exit, code a string", message("plugin:process|exit", R"({"code":"x"})"),
            "invalid args `code` for command `exit`: invalid type: string \"x\", expected an integer" },
        { "exit, code a fraction", message("plugin:process|exit", R"({"code":1.5})"),
            "invalid args `code` for command `exit`: invalid type: floating point `1.5`, expected an integer" },
        { "exit, code past 32 bits", message("plugin:process|exit", R"({"code":4294967296})"),
            "invalid args `code` for command `exit`: invalid value: integer `4294967296`, expected an i32" },
        { "exit, code past 64 bits", message("plugin:process|exit", R"({"code":18446744073709551615})"),
            "invalid args `code` for command `exit`: invalid value: integer `18446744073709551615`, expected an i64" },
        { "set_size, type a number", message(size, R"({"size":{"type":5,"width":10,"height":10}})"),
            "invalid args `type` for command `set_size`: invalid type: integer `5`, expected a string" },
        { "set_size, size a number", message(size, R"({"size":5})"),
            "invalid args `size` for command `set_size`: invalid type: integer `5`, expected a map" },
        { "set_size, width a string", message(size, R"({"size":{"type":"Logical","width":"10","height":10}})"),
            "invalid args `width` for command `set_size`: invalid type: string \"10\", expected a number" },
        { "set_size, huge", message(size, R"({"size":{"type":"Logical","width":1e300,"height":10}})"),
            "invalid args `width` for command `set_size`: invalid value: floating point `1e+300`, expected a number "
            "from 1 to 32767" },
        { "set_size, past the range of a double",
            message(size, R"({"size":{"type":"Logical","width":10,"height":1e400}})"), host::NOT_A_BRIDGE_MESSAGE },
        { "set_size, zero", message(size, R"({"size":{"type":"Logical","width":0,"height":10}})"),
            "invalid args `width` for command `set_size`: invalid value: integer `0`, expected a number from 1 to "
            "32767" },
        { "set_size, physical fraction", message(size, R"({"size":{"type":"Physical","width":10.5,"height":10}})"),
            "invalid args `width` for command `set_size`: invalid type: floating point `10.5`, expected an integer" },
        { "set_size, physical huge", message(size, R"({"size":{"type":"Physical","width":10,"height":9e18}})"),
            "invalid args `height` for command `set_size`: invalid type: floating point `9e+18`, expected an "
            "integer" },
        { "set_size, physical past 64 bits",
            message(size, R"({"size":{"type":"Physical","width":10,"height":18446744073709551615}})"),
            "invalid args `height` for command `set_size`: invalid value: integer `18446744073709551615`, expected "
            "an i64" },
        { "set_position, type a list", message(position, R"({"position":{"type":[],"x":1,"y":1}})"),
            "invalid args `type` for command `set_position`: invalid type: sequence, expected a string" },
        { "set_position, far away", message(position, R"({"position":{"type":"Physical","x":-40000,"y":1}})"),
            "invalid args `x` for command `set_position`: invalid value: integer `-40000`, expected a number from "
            "-32768 to 32767" },
        { "set_position, no y", message(position, R"({"position":{"x":1}})"),
            "invalid args `y` for command `set_position`: command set_position missing required key y" },
        { "50,000 levels deep", message("plugin:app|version", nested(50'000)),
            "invalid bridge message: nested deeper than 512 levels" },
        { "no command", R"({"args":{}})", host::NOT_A_BRIDGE_MESSAGE },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // post_message() sends raw text, so the cases run through parsing as well as through the
        // checks of each command.
        auto reply = harness.fake->post_message("main", c.text);
        // A bounded wait, because a bad message that got no answer at all would otherwise hang the
        // test.
        ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto answer = reply.get();
        ASSERT_FALSE(answer) << answer->dump();
        EXPECT_EQ(answer.error(), c.error);
    }
    // JSON text cannot carry them, but a value built in-process can.
    for (double bad : { std::nan(""), HUGE_VAL, -HUGE_VAL }) {
        auto reply
            = harness.invoke("plugin:window|set_size", Json { { "size", { { "width", bad }, { "height", 10 } } } });
        ASSERT_FALSE(reply);
        // The message shows the value as JSON text, and JSON writes NaN and infinity as null,
        // hence the odd wording for a floating point number. Since no type is given, this also
        // shows that it may be left out.
        EXPECT_EQ(reply.error(),
            "invalid args `width` for command `set_size`: invalid value: floating point `null`, expected a number from "
            "1 to 32767");
    }
    // None of the refused shell calls may have opened anything on the desktop.
    EXPECT_TRUE(harness.desktop->opened().empty());
    // Waits 200 ms before trusting the result, so that an exit set off by one of the bad exit
    // calls has time to show.
    EXPECT_FALSE(harness.finished(std::chrono::milliseconds(200))) << "the app ended";
    EXPECT_EQ(harness.fake->window_state("main")->size, size_before);
    EXPECT_EQ(harness.fake->window_state("main")->position, position_before);

    // Goes to the same app that took all the bad input, which shows it still answers.
    auto version = harness.fake->post_message("main", message("plugin:app|version", "{}")).get();
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, "0.9.7");
    // The size has no type and is accepted, so the refusals above were about the values and not
    // about the command. It also shows that the window could still be resized all along.
    auto resized = harness.fake->post_message("main", message(size, R"({"size":{"width":500,"height":600}})")).get();
    ASSERT_TRUE(resized) << resized.error();
    EXPECT_EQ(harness.fake->window_state("main")->size, (host::PhysicalSize { 500, 600 }));
}

TEST(BridgeInput, ALoneSurrogateReachesTheCommandAsAReplacementCharacter)
{
    AppHarness harness;
    harness.start();
    // The text ends in the first half of a pair, as when an emoji is cut in two. The payload
    // passes through the repair, the parser and the event delivery, and must reach the window with
    // one replacement character in place of that half.
    auto sent
        = harness.fake
              ->post_message("main", message("plugin:event|emit", R"({"event":"note","payload":"stop here \ud83d"})"))
              .get();
    ASSERT_TRUE(sent) << sent.error();
    harness.fake->wait_idle();
    auto delivered = harness.fake->events_delivered("main");
    // The sender is the only window open here, and it gets its own event exactly once.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].payload, "stop here \xEF\xBF\xBD");
}

}
