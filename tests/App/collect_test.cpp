/*
 * Tests how Collect turns an optional JSON file plus launch options into a set of boolean
 * collection switches. The helpers build an option reader from a map, feed raw bytes to
 * Collect::load under a fixed path with an optional sink for printed lines, and build expected
 * values by setting chosen members through pointers to members. The table test covers "enabled",
 * numeric booleans and options that override file keys. The last test writes a real file under the
 * sandbox and checks that current() is read once and then reused.
 */
#include "App/Collect.h"
#include "App/Launch.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

using namespace qm;

namespace {

// Launch options as a table: (environment name) -> flag.
Collect::FlagReader options(std::map<QString, bool> set)
{
    // The lambda holds its own copy of the map, so the reader stays valid after options() returns.
    // A name not in the map yields nullopt, meaning the option was not given. The second argument
    // is ignored.
    return [set](const QString& name, const QString&) -> std::optional<bool> {
        auto it = set.find(name);
        if (it == set.end())
            return std::nullopt;
        return it->second;
    };
}

Collect loadFrom(const char* json, std::map<QString, bool> set = {}, QStringList* printed = nullptr)
{
    // A null json pointer means no file at all. An empty string is still passed as bytes, and the
    // next test treats it as invalid JSON.
    std::optional<QByteArray> bytes;
    if (json)
        bytes = QByteArray(json);
    // The sink appends only when a list was passed, so callers that don't check printed lines can
    // leave it out.
    return Collect::load(bytes, "/folder/collect.json", options(std::move(set)),
                         [&](const QString& line) { if (printed) printed->append(line); });
}

// Starts from a default Collect, with every switch off as the "nothing" case expects, and turns on
// each listed member; with({&Collect::log}) sets log alone.
Collect with(std::initializer_list<bool Collect::*> on)
{
    Collect c;
    for (auto member : on)
        c.*member = true;
    return c;
}

}  // namespace

TEST(Collect, FileAndOptionCombinations)
{
    struct Case {
        const char* name;
        const char* json;
        std::map<QString, bool> options;
        Collect expected;
    };
    // From these cases: "enabled" false drops every file key, but options still apply after it.
    // Only JSON true or 1 turns a key on, so 2 and strings leave it off. An option set to false
    // clears a file switch, while the cursor probe option can only turn it on.
    const Case cases[] = {
        {"nothing", nullptr, {}, Collect{}},
        {"enabled false wins over keys", R"({"enabled": false, "log": true})", {}, Collect{}},
        {"enabled 0 is false", R"({"enabled": 0, "log": true})", {}, Collect{}},
        {"option still applies", R"({"enabled": false, "log": true})", {{"QV_COLLECT_LOG", true}}, with({&Collect::log})},
        {"frames without enabled", R"({"frames": true})", {}, with({&Collect::frames})},
        {"string is not a boolean", R"({"log": "true"})", {}, Collect{}},
        {"one and zero count", R"({"flightFile": 1, "log": 0, "viewerFrames": 2})", {}, with({&Collect::flightFile})},
        {"enabled true lets keys apply", R"({"enabled": true, "log": true, "flightFile": true})", {},
         with({&Collect::log, &Collect::flightFile})},
        {"option turns a switch off", R"({"frames": true})", {{"QV_COLLECT_FRAMES", false}}, Collect{}},
        {"probe option cannot turn it off", R"({"cursorProbe": true})", {{"QV_CURSOR_PROBE", false}},
         with({&Collect::cursorProbe})},
        {"probe option turns it on", R"({"cursorProbe": false})", {{"QV_CURSOR_PROBE", true}}, with({&Collect::cursorProbe})},
        {"every option", nullptr,
         {{"QV_COLLECT_LOG", true}, {"QV_COLLECT_FRAMES", true}, {"QV_COLLECT_FLIGHT_FILE", true},
          {"QV_COLLECT_FLIGHT_UPLOAD", true}, {"QV_COLLECT_VIEWER_FRAMES", true}},
         with({&Collect::log, &Collect::frames, &Collect::flightFile, &Collect::flightUpload, &Collect::viewerFrames})},
        {"unknown keys ignored", R"({"other": true, "upload": true})", {}, Collect{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadFrom(c.json, c.options), c.expected) << c.name;
}

TEST(Collect, NonObjectFilePrintsOneLineAndIsIgnored)
{
    // Each text either fails to parse or parses to something other than an object. Each must print
    // exactly one line, while the log option still applies.
    for (const char* bad : {"[1, 2]", "{not json", "", "true"}) {
        QStringList printed;
        EXPECT_EQ(loadFrom(bad, {{"QV_COLLECT_LOG", true}}, &printed), with({&Collect::log})) << bad;
        ASSERT_EQ(printed.size(), 1) << bad;
        EXPECT_EQ(printed[0], "Quillimarch: /folder/collect.json is not valid JSON; ignoring it");
    }
    // A missing file is not an error, so nothing is printed.
    QStringList printed;
    loadFrom(nullptr, {}, &printed);
    EXPECT_TRUE(printed.isEmpty());
}

TEST(Collect, CurrentIsComputedOnceFromTheApplicationFolder)
{
    const auto path = Collect::filePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->endsWith("/Quillimarch/collect.json"));
    EXPECT_TRUE(path->startsWith(test::sandboxRoot())) << path->toStdString();

    QDir().mkpath(QFileInfo(*path).path());
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"frames": true})");
    file.close();
    // Unsetting the frames option leaves the file alone to decide the first read.
    test::ScopedEnv env("QV_COLLECT_FRAMES", nullptr);
    const Collect first = Collect::current();
    EXPECT_TRUE(first.frames);

    // A change after the first read takes effect only at the next launch.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"frames": false, "log": true})");
    file.close();
    EXPECT_EQ(Collect::current(), first);
    // Equal addresses show that current() hands back one stored value instead of building a new
    // one on each call.
    EXPECT_EQ(&Collect::current(), &Collect::current());
}
