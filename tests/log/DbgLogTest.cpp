// The debug log, tested through real files: every test runs in an empty
// temporary working folder of its own, opens and closes the log there, and
// reads back the bytes of "Dbg.Log" and its previous generations.
#include "DbgLog.h"
#include "DbgLogFormat.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kDatePattern[] =
    "(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), "
    "(January|February|March|April|May|June|July|August|September|October|November|December)"
    "/(\\d{2})/(\\d{4}) ";
const char kTimePattern[] = "(\\d{2}):(\\d{2}):(\\d{2}) (\\d{3})";

std::string RegexEscape(const std::string& text) {
  static const std::string special = "\\^$.*+?()[]{}|";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string OpeningPattern() {
  return std::string("Debug log\r\n\r\nDate: ") + kDatePattern + "- Time started: " + kTimePattern +
         "\r\n\r\n";
}

std::string ClosingPattern() {
  return std::string("\r\n\r\nShutting down debug logging system\\.\\.\\.\r\nDate: ") +
         kDatePattern + "- Time: " + kTimePattern + "\r\n";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writers' part of a whole log: what stands between the opening and the
// closing lines. Fails the test when the log is not framed by them. (Only the
// frame goes through std::regex, whose matcher recurses per character.)
std::string LogBody(const std::string& log) {
  const std::string closingStart = "\r\n\r\nShutting down debug logging system...\r\n";
  const std::size_t started = log.find("- Time started: ");
  const std::size_t openingEnd = log.find("\r\n\r\n", started == std::string::npos ? 0 : started);
  const std::size_t closing = log.rfind(closingStart);
  if (started == std::string::npos || openingEnd == std::string::npos ||
      closing == std::string::npos || closing < openingEnd + 4 ||
      !std::regex_match(log.substr(0, openingEnd + 4), std::regex(OpeningPattern())) ||
      !std::regex_match(log.substr(closing), std::regex(ClosingPattern()))) {
    ADD_FAILURE() << "log not framed by its opening and closing lines:\n" << log.substr(0, 2000);
    return std::string();
  }
  return log.substr(openingEnd + 4, closing - openingEnd - 4);
}

std::vector<std::string> SplitLines(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t end = body.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(body.substr(start));   // unterminated tail, kept to fail a comparison
      break;
    }
    lines.push_back(body.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Each test gets an empty working folder; the log is closed and the folder
// removed afterwards, also when the test failed halfway.
class DbgLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    static int serial = 0;
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous_), 0u);
    folder_ = fs::path(temp) / ("parvex_log_" + std::to_string(GetCurrentProcessId()) + "_" +
                                std::to_string(++serial));
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directories(folder_));
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.string().c_str()));
  }

  void TearDown() override {
    DbgLogClose();
    SetCurrentDirectoryA(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Names of everything in the working folder, sorted; folders end in "/".
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Log(const char* name = "Dbg.Log") const { return ReadFile(folder_ / name); }

  fs::path folder_;
  char previous_[MAX_PATH] = {};
};

void CallEveryWriter() {
  DbgLog("text line");
  DbgLogText("piece");
  DbgLogInt("int", 1);
  DbgLogIntDash("dash", 2);
  DbgLogIntPair("a", "b", 3, 4);
  DbgLogDouble("double", 5.5, 2);
}

TEST_F(DbgLogTest, WholeLogHasExactBytesWithCrLfLineEnds) {
  DbgLogOpen();
  DbgLog("Completed app initialization.");
  DbgLogInt("ASIOInit error", -5001);
  DbgLogIntPair("numInputChannels", "numOutputChannels", 2, 8);
  DbgLogDouble("Requested frequency", 440.0, 6);
  DbgLogIntDash("Channel", 0);
  DbgLogIntDash("Group", 0);
  DbgLogText("Name: ");
  DbgLogText("Out 1");
  DbgLog(" (active)");
  DbgLogClose();

  const std::string expectedBody =
      "Completed app initialization.\r\n"
      "ASIOInit error: -5001\r\n"
      "numInputChannels: 2, numOutputChannels: 8\r\n"
      "Requested frequency: 440.000000\r\n"
      "Channel: 0 - Group: 0 - Name: Out 1 (active)\r\n";
  const std::string log = Log();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      log, m, std::regex(OpeningPattern() + RegexEscape(expectedBody) + ClosingPattern())))
      << log;

  // Both dates and times are real calendar values: the weekday belongs to the
  // date, and every clock field is in range.
  for (int first : {1, 9}) {
    std::tm date = {};
    date.tm_mday = std::stoi(m[first + 2].str());
    date.tm_mon = 0;
    static const char* const months[] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
    while (date.tm_mon < 12 && m[first + 1].str() != months[date.tm_mon]) ++date.tm_mon;
    date.tm_year = std::stoi(m[first + 3].str()) - 1900;
    date.tm_hour = 12;
    date.tm_isdst = -1;
    ASSERT_NE(std::mktime(&date), static_cast<std::time_t>(-1));
    static const char* const weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
    EXPECT_EQ(m[first].str(), weekdays[date.tm_wday]);
    EXPECT_LT(std::stoi(m[first + 4].str()), 24);
    EXPECT_LT(std::stoi(m[first + 5].str()), 60);
    EXPECT_LT(std::stoi(m[first + 6].str()), 61);
  }
}

TEST_F(DbgLogTest, FourRunsLeaveThreeGenerations) {
  const std::vector<std::vector<std::string>> filesAfterRun = {
      {"Dbg.Log"},
      {"Dbg.Log", "Dbg1.Log"},
      {"Dbg.Log", "Dbg1.Log", "Dbg2.Log"},
      {"Dbg.Log", "Dbg1.Log", "Dbg2.Log"},
  };
  for (int run = 1; run <= 4; ++run) {
    DbgLogOpen();
    DbgLog(("run " + std::to_string(run)).c_str());
    DbgLogClose();
    EXPECT_EQ(Entries(), filesAfterRun[run - 1]) << "after run " << run;
  }
  EXPECT_EQ(LogBody(Log("Dbg.Log")), "run 4\r\n");
  EXPECT_EQ(LogBody(Log("Dbg1.Log")), "run 3\r\n");
  EXPECT_EQ(LogBody(Log("Dbg2.Log")), "run 2\r\n");
}

TEST_F(DbgLogTest, FlushingWriterPutsOpeningLinesAndItsLineOnDisk) {
  DbgLogOpen();
  DbgLog("on disk");
  const std::string whileOpen = Log();
  EXPECT_TRUE(std::regex_match(whileOpen, std::regex(OpeningPattern() + "on disk\r\n")))
      << whileOpen;
}

TEST_F(DbgLogTest, WritersBeforeOpenWriteNothing) {
  CallEveryWriter();
  EXPECT_TRUE(Entries().empty());
  DbgLogOpen();
  DbgLog("first");
  DbgLogClose();
  EXPECT_EQ(LogBody(Log()), "first\r\n");
}

TEST_F(DbgLogTest, WritersAfterCloseWriteNothing) {
  DbgLogOpen();
  DbgLog("last");
  DbgLogClose();
  const std::string closed = Log();
  CallEveryWriter();
  DbgLogClose();   // a second close changes nothing either
  EXPECT_EQ(Log(), closed);
  EXPECT_EQ(Entries(), std::vector<std::string>{"Dbg.Log"});
  EXPECT_EQ(LogBody(closed), "last\r\n");
}

// Folders under all three log names: "Dbg2.Log" cannot be deleted as a file,
// neither rename finds a free target, and "Dbg.Log" cannot be opened as a
// file, so the open fails even for a user who may write everywhere.
TEST_F(DbgLogTest, WritersAfterFailedOpenWriteNothing) {
  for (const char* name : {"Dbg.Log", "Dbg1.Log", "Dbg2.Log"}) ASSERT_TRUE(fs::create_directory(name));
  const std::vector<std::string> before = Entries();

  DbgLogOpen();
  CallEveryWriter();
  DbgLogClose();

  EXPECT_EQ(Entries(), before);
  for (const char* name : {"Dbg.Log", "Dbg1.Log", "Dbg2.Log"}) {
    EXPECT_TRUE(fs::is_empty(folder_ / name)) << name;
  }
}

struct DoubleCase {
  double value;
  int digits;
  const char* text;
};

const DoubleCase kDoubleCases[] = {
    {440.0, 6, "440.000000"}, {22050.0, 6, "22050.000000"}, {0.5, 6, "0.500000"},
    {0.05, 6, "0.050000"},    {0.01, 6, "0.010000"},        {-1.0, 6, "-1.000000"},
    {3.7, 0, "4."},           {-0.25, 3, "-0.250"},         {123.456, 2, "123.46"},
};

TEST(FormatFixed, GivesFixedPointTextOfExamples) {
  for (const DoubleCase& c : kDoubleCases) {
    char text[64];
    FormatFixed(c.value, c.digits, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.value << " with " << c.digits << " digits";
  }
}

// The full fixed-point text of a large value, as the C library prints it.
std::string PrintedFixed(double value, int digits) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

TEST(FormatFixed, CutsLongTextToCapacity) {
  const std::string full = PrintedFixed(1e60, 6);   // 68 characters
  char text[64];
  std::memset(text, '#', sizeof text);
  FormatFixed(1e60, 6, text, 10);
  EXPECT_EQ(std::string(text), full.substr(0, 9));
  EXPECT_EQ(text[10], '#');
  FormatFixed(1e60, 6, text, sizeof text);
  EXPECT_EQ(std::string(text), full.substr(0, 63));
}

TEST_F(DbgLogTest, DbgLogDoubleWritesZeroOfEitherSignAsZero) {
  DbgLogOpen();
  DbgLogDouble("zero", 0.0, 6);
  DbgLogDouble("negative zero", -0.0, 6);
  std::string expected = "zero: 0\r\nnegative zero: 0\r\n";
  for (const DoubleCase& c : kDoubleCases) {
    DbgLogDouble("value", c.value, c.digits);
    expected += std::string("value: ") + c.text + "\r\n";
  }
  DbgLogClose();
  EXPECT_EQ(LogBody(Log()), expected);
}

TEST(FormatTimeOfDay, PadsEveryField) {
  struct Case {
    int h, m, s, ms;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, 7, "00:00:00 007"},      {9, 5, 3, 42, "09:05:03 042"},
      {10, 10, 10, 100, "10:10:10 100"}, {23, 59, 59, 999, "23:59:59 999"},
      {0, 0, 0, 0, "00:00:00 000"},
  };
  for (const Case& c : cases) {
    char text[32];
    FormatTimeOfDay(c.h, c.m, c.s, c.ms, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

// Lines longer than a writer's buffer lose their tail but keep their line end;
// DbgLogText has no buffer and writes all of its text.
TEST_F(DbgLogTest, OverlongLinesAreCutToTheWritersCapacity) {
  const std::string huge(5000, 'x');
  const char* h = huge.c_str();
  DbgLogOpen();
  DbgLog(h);
  DbgLog(std::string(1022, 'y').c_str());                     // exactly fits
  DbgLogInt(h, 7);
  DbgLogInt(std::string(155, 'z').c_str(), -5001);             // the number is cut
  DbgLogIntDash(h, 7);
  DbgLog("");
  DbgLogIntPair(h, "second", 1, 2);
  DbgLogIntPair("first", h, 1, 2);
  DbgLogDouble(h, 440.0, 6);
  DbgLogDouble("huge", 1e60, 6);   // number text cut to 63 characters
  DbgLogText(h);
  DbgLog("");
  DbgLogClose();

  const std::vector<std::string> expected = {
      std::string(1022, 'x'),
      std::string(1022, 'y'),
      std::string(158, 'x'),
      std::string(155, 'z') + ": -",
      std::string(159, 'x'),
      std::string(254, 'x'),
      "first: 1, " + std::string(244, 'x'),
      std::string(254, 'x'),
      "huge: " + PrintedFixed(1e60, 6).substr(0, 63),
      huge,
  };
  EXPECT_EQ(SplitLines(LogBody(Log())), expected);
}

// Every thread writes whole lines that name the thread and count up; the log
// must hold each call's text unbroken, every call exactly once, and each
// thread's lines in its own order.
TEST_F(DbgLogTest, ConcurrentWritersNeverMixOneCallsCharacters) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::string> fills;
  for (int t = 0; t < kThreads; ++t) fills.push_back(std::string(300, static_cast<char>('a' + t)));

  DbgLogOpen();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &fills] {
      const std::string label = "thread " + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        DbgLog(fills[t].c_str());
        DbgLogInt(label.c_str(), i);
        DbgLogIntPair(label.c_str(), "round", t, i);
        DbgLogDouble(label.c_str(), i + 0.5, 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  DbgLogClose();

  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    const std::string label = "thread " + std::to_string(t);
    for (int i = 0; i < kRounds; ++i) {
      expected.push_back(fills[t]);
      expected.push_back(label + ": " + std::to_string(i));
      expected.push_back(label + ": " + std::to_string(t) + ", round: " + std::to_string(i));
      expected.push_back(label + ": " + std::to_string(i) + ".5");
    }
  }
  std::vector<std::string> lines = SplitLines(LogBody(Log()));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    char tail = 0;
    if (std::sscanf(line.c_str(), "thread %d: %d%c", &t, &i, &tail) == 2 && t >= 0 && t < kThreads) {
      EXPECT_EQ(i, next[t]++) << "thread " << t << " out of order";
    }
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// DbgLogClose while several threads keep writing: nobody crashes or hangs on
// the destroyed mutex, the closing lines are the last bytes of the file, and
// everything before them is whole lines of the writers.
TEST_F(DbgLogTest, CloseRacingWithWritersEndsWithClosingLines) {
  constexpr int kThreads = 4;
  constexpr int kIterations = 150;
  const std::regex writerLine("racer [0-9]+|racer: [0-9]+|racer: [0-9]+, pair: [0-9]+|racer: [0-9]+\\.00");

  for (int iteration = 0; iteration < kIterations; ++iteration) {
    DbgLogOpen();
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&stop, &calls, t] {
        const std::string text = "racer " + std::to_string(t);
        for (int k = 0; !stop.load(); ++k) {
          DbgLog(text.c_str());
          DbgLogInt("racer", k);
          DbgLogIntPair("racer", "pair", t, k);
          DbgLogDouble("racer", k + 1.0, 2);
          calls.fetch_add(1);
        }
      });
    }
    while (calls.load() < kThreads * 2) std::this_thread::yield();
    DbgLogClose();
    const long atClose = calls.load();
    while (calls.load() < atClose + kThreads * 4) std::this_thread::yield();
    stop.store(true);
    for (std::thread& thread : threads) thread.join();

    const std::string log = Log();
    const std::vector<std::string> lines = SplitLines(LogBody(log));
    ASSERT_FALSE(lines.empty()) << "iteration " << iteration;
    for (const std::string& line : lines) {
      ASSERT_TRUE(std::regex_match(line, writerLine)) << "iteration " << iteration << ": " << line;
    }
  }
}

// ---- deferred lines ------------------------------------------------------------

// The lines of the body as (text, count) runs: "<text> (<n> times)" counts n,
// any other line 1; neighbouring equal texts are added up.
std::vector<std::pair<std::string, long long>> Runs(const std::vector<std::string>& lines) {
  static const std::regex counted("(.*) \\(([0-9]+) times\\)");
  std::vector<std::pair<std::string, long long>> runs;
  for (const std::string& line : lines) {
    std::smatch m;
    std::string text = line;
    long long n = 1;
    if (std::regex_match(line, m, counted)) {
      text = m[1];
      n = std::stoll(m[2]);
    }
    if (!runs.empty() && runs.back().first == text)
      runs.back().second += n;
    else
      runs.emplace_back(text, n);
  }
  return runs;
}

// A deferred line waits for the next writer and stands before its line, but
// never inside a line assembled from pieces: then it follows that line.
TEST_F(DbgLogTest, DeferredLinesGoOutBeforeTheNextLineNeverInsideOne) {
  DbgLogOpen();
  DbgLogDefer("deferred 1");
  const std::string before = Log();
  EXPECT_EQ(before.find("deferred 1"), std::string::npos) << "recorded only, not written";
  DbgLog("own 1");
  DbgLogIntDash("Channel", 0);
  DbgLogDefer("deferred 2");
  DbgLogText("Out 1");
  DbgLogIntDash(", Group", 3);
  DbgLog("end");
  DbgLogInt("own", 2);
  DbgLogDefer("deferred 3");
  DbgLogClose();
  EXPECT_EQ(SplitLines(LogBody(Log())),
            (std::vector<std::string>{"deferred 1", "own 1", "Channel: 0 - Out 1, Group: 3 - end",
                                      "deferred 2", "own: 2", "deferred 3"}));
}

// When the log's looks at the record fall, relative to the recording: after
// the listed lines (1-based), or all the time from another thread.
struct Looks {
  const char* name;
  std::vector<long> after;   // a look after each of these lines
  long every = 0;            // and, when not 0, after every so many lines
  bool busy = false;         // another thread looks without pause meanwhile
};

const Looks kLooks[] = {
    {"no look", {}},
    {"after every line", {}, 1},
    {"after the first line", {1}},
    {"after lines 2 and 5", {2, 5}},
    {"after lines 3, 64 and 65", {3, 64, 65}},
    {"after every 7th line", {}, 7},
    {"a thread looking without pause", {}, 0, true},
};

// Records `lines` with the looks given, then writes an own line.
void RecordWithLooks(const std::vector<const char*>& lines, const Looks& looks, const char* ownLine) {
  std::atomic<bool> recording{true};
  std::thread looker;
  if (looks.busy) {
    looker = std::thread([&] {
      while (recording.load()) DbgLogWriteDeferred();
    });
  }
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    DbgLogDefer(lines[i - 1]);
    const long n = static_cast<long>(i);
    if (std::find(looks.after.begin(), looks.after.end(), n) != looks.after.end() ||
        (looks.every != 0 && n % looks.every == 0))
      DbgLogWriteDeferred();
  }
  recording.store(false);
  if (looker.joinable()) looker.join();
  DbgLog(ownLine);
}

std::vector<const char*> Repeated(const char* text, long count) {
  return std::vector<const char*>(static_cast<std::size_t>(count), text);
}

std::vector<std::string> Strings(const std::vector<const char*>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

const char kQuestion[] = "asioMessages: kAsioSelectorSupported";

// A driver that asks its questions between two of the host's lines: each
// question is a line of its own, between those two lines, however the looks
// at the record fall among the questions. Up to 64 in a row are no flood.
TEST_F(DbgLogTest, EveryDeferredLineIsItsOwnLineHoweverTheLooksFall) {
  std::vector<const char*> mixed = Repeated(kQuestion, 6);
  for (const char* text : {"asioMessages: kAsioEngineVersion", "asioMessages: kAsioSupportsTimeInfo", kQuestion,
                           kQuestion, "asioMessages: kAsioSupportsTimeCode"})
    mixed.push_back(text);
  const std::vector<std::vector<const char*>> sequences = {
      Repeated(kQuestion, 6), Repeated(kQuestion, 5), mixed, Repeated(kQuestion, 64)};
  for (const std::vector<const char*>& sequence : sequences) {
    for (const Looks& looks : kLooks) {
      SCOPED_TRACE(std::to_string(sequence.size()) + " lines, " + looks.name);
      DbgLogOpen();
      DbgLogInt("outputBuffers to activate", 2);
      RecordWithLooks(sequence, looks, "next line");
      DbgLogClose();
      std::vector<std::string> expected = {"outputBuffers to activate: 2"};
      for (const std::string& line : Strings(sequence)) expected.push_back(line);
      expected.push_back("next line");
      EXPECT_EQ(SplitLines(LogBody(Log())), expected);
    }
  }
}

// The lines a run of `count` lines of one text becomes: 64 lines, then the
// count of the rest ("<text>" alone for one).
std::vector<std::string> FloodLines(const std::string& text, long count) {
  std::vector<std::string> lines(static_cast<std::size_t>(std::min(count, 64L)), text);
  if (count == 65) lines.push_back(text);
  if (count > 65) lines.push_back(text + " (" + std::to_string(count - 64) + " times)");
  return lines;
}

// From the 65th deferred line with no own line between, the lines are a
// flood: counted, and the count written before the next own line. The same
// lines whatever the looks, and the count is the true one.
TEST_F(DbgLogTest, AFloodIsCountedFromItsSixtyFifthLine) {
  for (long count : {63L, 64L, 65L, 66L, 300L, 100000L}) {
    for (const Looks& looks : kLooks) {
      if (count == 100000 && looks.every == 1) continue;   // a look per line: slow, and nothing new
      SCOPED_TRACE(std::to_string(count) + " lines, " + looks.name);
      DbgLogOpen();
      DbgLog("before");
      RecordWithLooks(Repeated("flood", count), looks, "after");
      DbgLogClose();
      std::vector<std::string> expected = {"before"};
      for (const std::string& line : FloodLines("flood", count)) expected.push_back(line);
      expected.push_back("after");
      EXPECT_EQ(SplitLines(LogBody(Log())), expected);
    }
  }
}

// A flood of several texts in turn: the first 64 lines in their order, then
// one count per text, in the order the texts came in the flood.
TEST_F(DbgLogTest, AnAlternatingFloodIsCountedPerText) {
  struct Case {
    std::vector<const char*> cycle;
    long rounds;
    std::vector<std::string> counts;
  };
  const Case cases[] = {
      {{"ping", "pong"}, 1000, {"ping (968 times)", "pong (968 times)"}},
      {{"pong", "ping"}, 50000, {"pong (49968 times)", "ping (49968 times)"}},
      {{"a", "b", "c"}, 23, {"b (2 times)", "c (2 times)", "a"}},   // 69 lines: the 65th is b
      {{"a", "b", "c"}, 1000, {"b (979 times)", "c (979 times)", "a (978 times)"}},
  };
  for (const Case& c : cases) {
    for (const Looks& looks : kLooks) {
      if (c.rounds * c.cycle.size() > 10000 && looks.every == 1) continue;
      SCOPED_TRACE(std::to_string(c.rounds) + " rounds of " + c.cycle[0] + ", " + looks.name);
      std::vector<const char*> lines;
      for (long r = 0; r < c.rounds; ++r) lines.insert(lines.end(), c.cycle.begin(), c.cycle.end());
      DbgLogOpen();
      RecordWithLooks(lines, looks, "own");
      DbgLogClose();
      std::vector<std::string> expected = Strings(std::vector<const char*>(lines.begin(), lines.begin() + 64));
      expected.insert(expected.end(), c.counts.begin(), c.counts.end());
      expected.push_back("own");
      EXPECT_EQ(SplitLines(LogBody(Log())), expected);
    }
  }
}

// A flood goes on across own lines (its counts stand before each of them)
// until an own line comes with no deferred line since the one before; the
// next lines are then written one by one again.
TEST_F(DbgLogTest, AFloodEndsAtAnOwnLineWithNoDeferredLineBeforeIt) {
  for (const Looks& looks : kLooks) {
    SCOPED_TRACE(looks.name);
    DbgLogOpen();
    RecordWithLooks(Repeated("flood", 100), looks, "own 1");
    RecordWithLooks(Repeated("flood", 10), looks, "own 2");
    RecordWithLooks(Repeated("flood", 1), looks, "own 3");
    DbgLog("own 4");
    RecordWithLooks(Repeated("flood", 6), looks, "own 5");
    RecordWithLooks(Repeated("flood", 70), looks, "own 6");
    DbgLog("own 7");
    DbgLogDefer("flood");
    DbgLogClose();
    std::vector<std::string> expected = FloodLines("flood", 100);
    for (const char* line : {"own 1", "flood (10 times)", "own 2", "flood", "own 3", "own 4"})
      expected.push_back(line);
    for (int i = 0; i < 6; ++i) expected.push_back("flood");
    expected.push_back("own 5");
    for (const std::string& line : FloodLines("flood", 70)) expected.push_back(line);
    for (const char* line : {"own 6", "own 7", "flood"}) expected.push_back(line);
    EXPECT_EQ(SplitLines(LogBody(Log())), expected);
  }
}

// The record holds 256 lines; a burst far beyond that, with nobody taking
// lines out, is still reported line for line as the rule says, with the
// true counts, before the next own line, and at the close.
TEST_F(DbgLogTest, ABurstBeyondTheRecordIsReportedTruthfully) {
  DbgLogOpen();
  for (int i = 0; i < 100; ++i) DbgLogDefer("first");
  for (int i = 0; i < 100000; ++i) DbgLogDefer("burst");
  DbgLogDefer("last");
  DbgLog("own");
  for (int i = 0; i < 300; ++i) DbgLogDefer("first");
  for (int i = 0; i < 300; ++i) DbgLogDefer("burst");
  DbgLogClose();
  std::vector<std::string> expected = FloodLines("first", 100);
  for (const char* line : {"burst (100000 times)", "last", "own", "first (300 times)", "burst (300 times)"})
    expected.push_back(line);
  EXPECT_EQ(SplitLines(LogBody(Log())), expected);
}

// Many threads record at once while another looks at the record and writes
// own lines now and then: every line is accounted for, each thread's texts
// in runs that add up exactly, and no stretch between own lines grows
// beyond the flood's 64 lines and its counts.
TEST_F(DbgLogTest, ConcurrentDeferrersLoseNoLine) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50000;
  const char* const texts[kThreads] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
  DbgLogOpen();
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) DbgLogDefer(texts[t]);
      running.fetch_sub(1);
    });
  }
  std::thread writer([&] {
    for (int look = 1; running.load() > 0; ++look) {
      DbgLogWriteDeferred();
      if (look % 20 == 0) DbgLog("own");
    }
  });
  for (std::thread& thread : threads) thread.join();
  writer.join();
  DbgLogClose();
  const std::vector<std::string> lines = SplitLines(LogBody(Log()));
  std::map<std::string, long long> total;
  for (const auto& run : Runs(lines)) total[run.first] += run.second;
  total.erase("own");
  std::map<std::string, long long> expected;
  for (const char* text : texts) expected[text] = kPerThread;
  EXPECT_EQ(total, expected);
  std::size_t stretch = 0;
  for (const std::string& line : lines) {
    stretch = line == "own" ? 0 : stretch + 1;
    ASSERT_LE(stretch, 64u + kThreads + kThreads) << "64 lines, one per thread recording as the own line "
                                                     "came, and one count per text";
  }
}

}  // namespace
