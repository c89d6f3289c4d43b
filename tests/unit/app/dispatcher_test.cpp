#include "app/args.h"
#include "app/dispatcher.h"

#include <gtest/gtest.h>

namespace {

using host::Json;

TEST(Args, KindsAndErrorTexts)
{
    const std::string wrap = "invalid args `path` for command `api_request`: ";
    struct Case {
        Json payload;
        std::string expect; // "" = ok
    };
    for (const auto& c : std::vector<Case> {
             { Json { { "path", "/x" } }, "" },
             { Json { { "path", "/x" }, { "extra", 1 } }, "" },
             { Json::object(), wrap + "command api_request missing required key path" },
             { Json { { "path", nullptr } }, wrap + "invalid type: null, expected a string" },
             { Json { { "path", 5 } }, wrap + "invalid type: integer `5`, expected a string" },
             { Json { { "path", true } }, wrap + "invalid type: boolean `true`, expected a string" },
             { Json { { "path", Json::array() } }, wrap + "invalid type: sequence, expected a string" },
         }) {
        host::Payload payload = c.payload;
        auto got = app::Args(payload, "api_request").text("path");
        if (c.expect.empty())
            EXPECT_TRUE(got) << c.payload.dump();
        else
            EXPECT_EQ(got.error(), c.expect) << c.payload.dump();
    }
}

TEST(Args, OptionalMembers)
{
    host::Payload missing = Json::object();
    host::Payload null_members = Json { { "sessionId", nullptr }, { "body", nullptr }, { "sound", nullptr } };
    for (auto* p : { &missing, &null_members }) {
        app::Args args(*p, "cmd");
        EXPECT_EQ(args.optional_text("sessionId").value(), std::nullopt);
        EXPECT_EQ(args.optional_json("body").value(), std::nullopt);
        EXPECT_EQ(args.optional_boolean("sound").value(), std::nullopt);
    }
    host::Payload wrong = Json { { "sessionId", 3 }, { "sound", "yes" } };
    app::Args args(wrong, "cmd");
    EXPECT_EQ(args.optional_text("sessionId").error(),
        "invalid args `sessionId` for command `cmd`: invalid type: integer `3`, expected a string");
    EXPECT_EQ(args.optional_boolean("sound").error(),
        "invalid args `sound` for command `cmd`: invalid type: string \"yes\", expected a boolean");
    host::Payload body = Json { { "body", Json { { "a", 1 } } } };
    EXPECT_EQ(app::Args(body, "cmd").optional_json("body").value(), (Json { { "a", 1 } }));
}

TEST(Args, BytesPayload)
{
    host::Payload bytes = host::BytesPayload { { 1, 2, 3 } };
    EXPECT_EQ(app::Args(bytes, "kv_read").text("key").error(),
        "invalid args `key` for command `kv_read`: command kv_read expected a value for key key but the IPC call "
        "used a bytes payload");
}

TEST(CommandTable, NamesAreExactAndUnique)
{
    const auto& table = app::command_table();
    std::set<std::string_view> names;
    for (const auto& c : table)
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_TRUE(names.contains("get_platform"));
    EXPECT_FALSE(names.contains("Get_platform"));
    EXPECT_FALSE(names.contains("get_platform "));
}

}
