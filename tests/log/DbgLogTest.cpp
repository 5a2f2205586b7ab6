// The debug log, tested through real files: every test runs in an empty
// temporary working folder of its own, opens and closes the log there, and
// reads back the bytes of "Dbg.Log" and its previous generations.
#include "DbgLog.h"
#include "DbgLogFormat.h"
#include "DeferredClock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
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

// ---- the flood rule, on the test clock ------------------------------------------

// The deferred record's clock for one scenario: it stands at the time the
// test sets, given in milliseconds, of a counter of `ticksPerSecond`; the
// processor's counter again at the end.
class TestClock {
public:
  explicit TestClock(std::uint64_t ticksPerSecond) : rate_(ticksPerSecond) { At(0); }
  ~TestClock() { SetDeferredClockForTests(0, 0); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void At(long ms) { SetDeferredClockForTests(rate_, static_cast<std::uint64_t>(ms) * rate_ / 1000); }

private:
  std::uint64_t rate_;
};

// A step of a scenario: at `ms` on the test clock, a deferred line, or (own)
// a line of the log's own.
struct Step {
  long ms;
  const char* text;
  bool own;
};

// `count` deferred lines of `text`, the first at `firstMs`, then one every
// `everyMs`.
void AddLines(std::vector<Step>* steps, long count, long firstMs, long everyMs, const char* text) {
  for (long i = 0; i < count; ++i) steps->push_back(Step{firstMs + i * everyMs, text, false});
}

void AddOwn(std::vector<Step>* steps, long ms, const char* text) { steps->push_back(Step{ms, text, true}); }

// When the log looks at the record (DbgLogWriteDeferred) in a scenario: right
// after the listed steps (1-based), after every so many steps, at every so
// many milliseconds of the clock (between the steps), at random times (a
// seed: up to two looks in each gap between two steps), or all the time from
// another thread.
struct Looks {
  const char* name;
  std::vector<long> after;
  long every = 0;
  long everyMs = 0;
  unsigned seed = 0;
  bool busy = false;
};

const Looks kLooks[] = {
    {"no look", {}},
    {"after every line", {}, 1},
    {"after the first line", {1}},
    {"after lines 2 and 5", {2, 5}},
    {"after lines 3, 64 and 65", {3, 64, 65}},
    {"after every 7th line", {}, 7},
    {"every 10 ms", {}, 0, 10},
    {"every 1.7 s", {}, 0, 1700},
    {"at random times", {}, 0, 0, 20260115},
    {"a thread looking without pause", {}, 0, 0, 0, true},
};

// Runs the steps in a log of their own with the looks given, on a test clock
// of `ticksPerSecond`, closes the log at the last step's time and answers
// its body's lines. With ticksPerSecond 0 the record keeps the processor's
// counter; the steps' times and the looks at times are then unused.
std::vector<std::string> LogOf(const std::vector<Step>& steps, const Looks& looks,
                             std::uint64_t ticksPerSecond = 1000) {
  std::unique_ptr<TestClock> clock;
  if (ticksPerSecond != 0) clock.reset(new TestClock(ticksPerSecond));
  std::mt19937 random(looks.seed);
  DbgLogOpen();
  std::atomic<bool> running{true};
  std::thread looker;
  if (looks.busy) {
    looker = std::thread([&] {
      while (running.load()) DbgLogWriteDeferred();
    });
  }
  long lastMs = 0;
  long nextTimedLook = looks.everyMs;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (clock) {
      std::vector<long> times;
      for (; looks.everyMs != 0 && nextTimedLook < step.ms; nextTimedLook += looks.everyMs)
        times.push_back(nextTimedLook);
      if (looks.seed != 0 && step.ms > lastMs) {
        for (unsigned n = random() % 3; n > 0; --n)
          times.push_back(lastMs + static_cast<long>(random() % static_cast<unsigned>(step.ms - lastMs)));
      }
      std::sort(times.begin(), times.end());
      for (long ms : times) {
        clock->At(ms);
        DbgLogWriteDeferred();
      }
      clock->At(step.ms);
    }
    if (step.own)
      DbgLog(step.text);
    else
      DbgLogDefer(step.text);
    lastMs = step.ms;
    const long n = static_cast<long>(i + 1);
    if (std::find(looks.after.begin(), looks.after.end(), n) != looks.after.end() ||
        (looks.every != 0 && n % looks.every == 0))
      DbgLogWriteDeferred();
  }
  running.store(false);
  if (looker.joinable()) looker.join();
  DbgLogClose();
  return SplitLines(LogBody(ReadFile("Dbg.Log")));
}

std::vector<std::string> Times(long count, const std::string& text) {
  return std::vector<std::string>(static_cast<std::size_t>(count), text);
}

// A count line as the log writes it (a count of one as the plain line).
std::string Counted(const std::string& text, long count) {
  return count == 1 ? text : text + " (" + std::to_string(count) + " times)";
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The texts of the steps, own lines included, in their order: the log of a
// driver that never floods.
std::vector<std::string> Texts(const std::vector<Step>& steps) {
  std::vector<std::string> texts;
  for (const Step& step : steps) texts.push_back(step.text);
  return texts;
}

const char kQuestion[] = "asioMessages: kAsioSelectorSupported";

// A driver that asks its questions between two of the host's lines: each
// question is a line of its own, between those two lines, however the looks
// at the record fall among the questions. Up to 64 at once are no flood.
// This one runs on the processor's counter and the rate the log measured:
// however long the recording takes, more time only refills the bucket.
TEST_F(DbgLogTest, EveryDeferredLineIsItsOwnLineHoweverTheLooksFall) {
  std::vector<Step> mixed;
  AddLines(&mixed, 6, 0, 0, kQuestion);
  for (const char* text : {"asioMessages: kAsioEngineVersion", "asioMessages: kAsioSupportsTimeInfo", kQuestion,
                           kQuestion, "asioMessages: kAsioSupportsTimeCode"})
    AddLines(&mixed, 1, 0, 0, text);
  std::vector<Step> six, five, sixtyFour;
  AddLines(&six, 6, 0, 0, kQuestion);
  AddLines(&five, 5, 0, 0, kQuestion);
  AddLines(&sixtyFour, 64, 0, 0, kQuestion);
  for (const std::vector<Step>& questions : {six, five, mixed, sixtyFour}) {
    std::vector<Step> steps;
    AddOwn(&steps, 0, "outputBuffers to activate: 2");
    steps.insert(steps.end(), questions.begin(), questions.end());
    AddOwn(&steps, 0, "next line");
    for (const Looks& looks : kLooks) {
      if (looks.everyMs != 0 || looks.seed != 0) continue;   // no test clock: looks by steps only
      SCOPED_TRACE(std::to_string(questions.size()) + " lines, " + looks.name);
      EXPECT_EQ(LogOf(steps, looks, 0), Texts(steps));
    }
  }
}

// The log measures the processor's counter against the performance counter
// as it opens: its interval is the counter's ticks in 50 ms. Measured here
// over 200 ms of the performance counter, each end read between two
// readings of the counter, which bracket the true rate however long a thread
// switch between them took; the log's figure lies within the bracket and a
// tenth.
TEST_F(DbgLogTest, TheRecordsIntervalIsFiftyMillisecondsOfTheProcessorsCounter) {
  DbgLogOpen();
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  const std::uint64_t startBefore = DeferredNow();
  QueryPerformanceCounter(&start);
  const std::uint64_t startAfter = DeferredNow();
  std::uint64_t endBefore, endAfter;
  do {
    endBefore = DeferredNow();
    QueryPerformanceCounter(&end);
    endAfter = DeferredNow();
  } while (end.QuadPart - start.QuadPart < frequency.QuadPart / 5);
  const double intervals =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) * 20;
  const double interval = static_cast<double>(DeferredTicksPerInterval());
  EXPECT_GE(interval, 0.9 * static_cast<double>(endBefore - startAfter) / intervals);
  EXPECT_LE(interval, 1.1 * static_cast<double>(endAfter - startBefore) / intervals);
}

// A full bucket admits 64 lines at once; the 65th begins a flood, whose
// lines are counted, and its count is written before the next own line. The
// same lines whatever the looks, and the count is the true one.
TEST_F(DbgLogTest, ABurstOfSixtyFourIsAdmittedAndTheSixtyFifthBeginsAFlood) {
  for (long count : {63L, 64L, 65L, 66L, 300L, 100000L}) {
    std::vector<Step> steps;
    AddOwn(&steps, 0, "before");
    AddLines(&steps, count, 0, 0, "flood");
    AddOwn(&steps, 1000, "after");
    for (const Looks& looks : kLooks) {
      SCOPED_TRACE(std::to_string(count) + " lines, " + looks.name);
      std::vector<std::string> expected = Join({{"before"}, Times(std::min(count, 64L), "flood")});
      if (count > 64) expected.push_back(Counted("flood", count - 64));
      expected.push_back("after");
      EXPECT_EQ(LogOf(steps, looks), expected);
    }
  }
}

// A burst of 100 at 0 leaves the bucket empty until 3.2 s: a flood's lines
// take no token, so it is full again then, and the flood ends there. Its
// counts stand before the first line from then on, whether that line comes
// at the end or long after, and whether a look ended the flood before it or
// not: the same log.
TEST_F(DbgLogTest, AFloodEndsWhenTheBucketIsFullAgainWhoeverEndsIt) {
  for (long lineAfter : {3200L, 3201L, 5000L, 60000L}) {
    std::vector<Step> steps;
    AddLines(&steps, 100, 0, 0, "flood");
    AddLines(&steps, 1, 3199, 0, "flood");
    AddLines(&steps, 1, lineAfter, 0, "later");
    AddOwn(&steps, lineAfter + 100, "own");
    for (const Looks& looks : kLooks) {
      SCOPED_TRACE("the next line at " + std::to_string(lineAfter) + " ms, " + looks.name);
      EXPECT_EQ(LogOf(steps, looks), Join({Times(64, "flood"), {"flood (37 times)", "later", "own"}}));
    }
  }
}

// A look ends a flood once the writer's clock is an interval past its end,
// and writes its counts without waiting for an own line.
TEST_F(DbgLogTest, ALookWritesTheCountsOfAFloodThatIsOverWithoutAnOwnLine) {
  TestClock clock(1000);
  DbgLogOpen();
  DbgLog("own");
  for (int i = 0; i < 100; ++i) DbgLogDefer("flood");
  clock.At(3249);
  DbgLogWriteDeferred();
  EXPECT_EQ(SplitLines(Log().substr(Log().find("own\r\n"))), Join({{"own"}, Times(64, "flood")}))
      << "the flood is over at 3.2 s, and a look ends it an interval later";
  clock.At(3250);
  DbgLogWriteDeferred();
  EXPECT_EQ(SplitLines(Log().substr(Log().find("own\r\n"))),
            Join({{"own"}, Times(64, "flood"), {"flood (36 times)"}}));
  DbgLogDefer("later");
  DbgLogClose();
  EXPECT_EQ(SplitLines(LogBody(Log())), Join({{"own"}, Times(64, "flood"), {"flood (36 times)", "later"}}));
}

// A driver that sends at most 20 lines a second gets every line as a line of
// its own, in its place, for as long as it sends: the bucket takes a token
// per line and gets one back every 50 ms. So does one that sends 64 at once,
// every 3.2 s. The host's lines change nothing.
TEST_F(DbgLogTest, ADriverWithinTheRateGetsEveryLineForever) {
  struct Case {
    const char* name;
    long bursts, everyMs, burst;
  };
  const Case cases[] = {
      {"one every 100 ms", 3000, 100, 1},
      {"one every 50 ms", 3000, 50, 1},
      {"10 at once every 500 ms", 300, 500, 10},
      {"64 at once every 3.2 s", 40, 3200, 64},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    for (long i = 0; i < c.bursts; ++i) {
      AddLines(&steps, c.burst, i * c.everyMs, 0, "asioMessages: kAsioResyncRequest");
      if ((i + 1) * c.burst / 128 != i * c.burst / 128) AddOwn(&steps, i * c.everyMs, "own");   // the ring holds 256
    }
    for (const Looks& looks : kLooks) {
      SCOPED_TRACE(std::string(c.name) + ", " + looks.name);
      EXPECT_EQ(LogOf(steps, looks), Texts(steps));
    }
  }
}

// 25 lines a second, one every 40 ms: each line takes 50 ms of tokens, so
// the bucket loses 10 ms a line and admits lines 0 to 315 (line k finds
// 10k ms of tokens missing, at most 63 intervals admitted). Line 316, at
// 12.64 s, begins a flood; the bucket is full again at 316 * 50 ms = 15.8 s,
// where line 395 ends the flood, after 79 counted lines, and is admitted
// with the next 104. The same with a counter of 3 GHz. (An own line after
// every 100th keeps the ring of 256 from filling when nothing looks.)
TEST_F(DbgLogTest, AtTwentyFiveLinesASecondEveryFloodIsFollowedByItsCount) {
  const char* const line = "asioMessages: kAsioLatenciesChanged";
  std::vector<Step> steps;
  for (long i = 0; i < 500; ++i) {
    AddLines(&steps, 1, 40 * i, 0, line);
    if (i % 100 == 99) AddOwn(&steps, 40 * i, "own");   // the ring holds 256
  }
  const std::vector<std::string> expected =
      Join({Times(100, line), {"own"}, Times(100, line), {"own"}, Times(100, line), {"own"}, Times(16, line),
            {Counted(line, 79)}, Times(5, line), {"own"}, Times(100, line), {"own"}});
  for (std::uint64_t rate : {1000ull, 3000000000ull}) {
    for (const Looks& looks : kLooks) {
      SCOPED_TRACE(std::to_string(rate) + " ticks a second, " + looks.name);
      EXPECT_EQ(LogOf(steps, looks, rate), expected);
    }
  }
}

// An own line during a flood writes the flood's counts so far, and the flood
// goes on: an own line with nothing counted since the last writes nothing,
// and what came from then on is counted at the flood's end (3.2 s), before
// the first line after it.
TEST_F(DbgLogTest, OwnLinesDuringAFloodWriteItsCountsSoFar) {
  std::vector<Step> steps;
  AddLines(&steps, 100, 0, 0, "flood");
  AddOwn(&steps, 1000, "own 1");
  AddLines(&steps, 10, 1500, 0, "flood");
  AddOwn(&steps, 2000, "own 2");
  AddLines(&steps, 1, 2500, 0, "flood");
  AddOwn(&steps, 2600, "own 3");
  AddOwn(&steps, 2700, "own 4");
  AddLines(&steps, 5, 3000, 0, "flood");
  AddLines(&steps, 1, 3300, 0, "flood");
  AddOwn(&steps, 3400, "own 5");
  for (const Looks& looks : kLooks) {
    SCOPED_TRACE(looks.name);
    EXPECT_EQ(LogOf(steps, looks), Join({Times(64, "flood"),
                                       {"flood (36 times)", "own 1", "flood (10 times)", "own 2", "flood", "own 3",
                                        "own 4", "flood (5 times)", "flood", "own 5"}}));
  }
}

// Three floods, each of 100 lines 4 s apart, the first and the third of the
// same parity. A writer that looks at least once a flood writes each flood's
// counts at its end (the third's before the own line, as it goes on). One
// that does not look at all until the own line, at 9 s, is more than a whole
// flood behind: the third flood counts into the first one's table before
// that is written, so their counts come together, early, at the first one's
// place; every count is still true.
TEST_F(DbgLogTest, TwoFloodsShareACountTableOnlyWhenTheWriterLagsAWholeFlood) {
  std::vector<Step> steps;
  AddLines(&steps, 100, 0, 0, "a");
  AddLines(&steps, 100, 4000, 0, "b");
  AddLines(&steps, 100, 8000, 0, "c");
  AddOwn(&steps, 9000, "own");
  const std::vector<std::string> keptUp = Join({Times(64, "a"), {"a (36 times)"}, Times(64, "b"), {"b (36 times)"},
                                                Times(64, "c"), {"c (36 times)", "own"}});
  const Looks inTime[] = {
      {"every 100 ms", {}, 0, 100},
      {"at 7.3 s only", {}, 0, 7300},
      {"after every line", {}, 1},
  };
  for (const Looks& looks : inTime) {
    SCOPED_TRACE(looks.name);
    EXPECT_EQ(LogOf(steps, looks), keptUp);
  }
  EXPECT_EQ(LogOf(steps, Looks{"no look", {}}), Join({Times(64, "a"), {"a (36 times)", "c (36 times)"}, Times(64, "b"),
                                                    {"b (36 times)"}, Times(64, "c"), {"own"}}));
}

// A flood of several texts in turn: the first 64 lines in their order, then
// one count per text, in the order the texts came in the flood; the lines of
// texts beyond the 16 that a flood counts apart are written together.
TEST_F(DbgLogTest, AFloodIsCountedPerText) {
  static const char* const kTwenty[] = {"t00", "t01", "t02", "t03", "t04", "t05", "t06", "t07", "t08", "t09",
                                        "t10", "t11", "t12", "t13", "t14", "t15", "t16", "t17", "t18", "t19"};
  std::vector<std::string> twentyCounts;   // 200 lines: the 65th is t04 of the 4th round
  for (int t = 4; t < 20; ++t) twentyCounts.push_back(std::string(kTwenty[t]) + " (7 times)");
  twentyCounts.push_back("Deferred lines lost: 24");   // t00 to t03 of rounds 5 to 10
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
      {std::vector<const char*>(std::begin(kTwenty), std::end(kTwenty)), 10, twentyCounts},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps;
    for (long r = 0; r < c.rounds; ++r)
      for (const char* text : c.cycle) AddLines(&steps, 1, 0, 0, text);
    AddOwn(&steps, 0, "own");
    std::vector<std::string> expected = Texts(std::vector<Step>(steps.begin(), steps.begin() + 64));
    expected.insert(expected.end(), c.counts.begin(), c.counts.end());
    expected.push_back("own");
    for (const Looks& looks : kLooks) {
      SCOPED_TRACE(std::to_string(c.rounds) + " rounds of " + c.cycle[0] + ", " + looks.name);
      EXPECT_EQ(LogOf(steps, looks), expected);
    }
  }
}

// The record holds 256 lines; a burst far beyond that, with nobody taking
// lines out, is still reported as the rule says, with the true counts,
// before the next own line, and at the close.
TEST_F(DbgLogTest, ABurstBeyondTheRecordIsReportedTruthfully) {
  std::vector<Step> steps;
  AddLines(&steps, 100, 0, 0, "first");
  AddLines(&steps, 100000, 0, 0, "burst");
  AddLines(&steps, 1, 0, 0, "last");
  AddOwn(&steps, 0, "own");
  AddLines(&steps, 300, 0, 0, "first");
  AddLines(&steps, 300, 0, 0, "burst");
  EXPECT_EQ(LogOf(steps, Looks{"no look", {}}),
            Join({Times(64, "first"),
                  {"first (36 times)", "burst (100000 times)", "last", "own", "first (300 times)", "burst (300 times)"}}));
}

// The ring of lines to be written one by one holds 256: a driver within the
// rate whose lines nobody takes out for 30 s fills it, and the lines that
// find it full are counted, written before the next own line. A writer that
// looks gets them all one by one.
TEST_F(DbgLogTest, LinesThatFindTheRingFullAreCounted) {
  std::vector<Step> steps;
  AddLines(&steps, 300, 0, 100, "steady");
  AddOwn(&steps, 30000, "own");
  AddLines(&steps, 3, 30100, 100, "steady");
  AddOwn(&steps, 30400, "own");
  EXPECT_EQ(LogOf(steps, Looks{"no look", {}}),
            Join({Times(256, "steady"), {"steady (44 times)", "own"}, Times(3, "steady"), {"own"}}));
  EXPECT_EQ(LogOf(steps, Looks{"every second", {}, 0, 1000}), Texts(steps));
}

// Looks at any times, and a counter of any rate, give the same log: a
// driver's questions, a steady stream, floods of two texts ended by a line
// and by a look, own lines in and out of floods, and a stream that exceeds
// the rate only a little.
TEST_F(DbgLogTest, LooksAtAnyTimesGiveTheSameLog) {
  std::vector<Step> steps;
  AddOwn(&steps, 0, "outputBuffers to activate: 2");
  AddLines(&steps, 6, 1, 0, kQuestion);
  AddOwn(&steps, 2, "next line");
  AddLines(&steps, 50, 100, 100, "resync");
  for (long i = 0; i < 150; ++i) {
    AddLines(&steps, 1, 5100 + 2 * i, 0, "reset");
    AddLines(&steps, 1, 5101 + 2 * i, 0, "latency");
  }
  AddOwn(&steps, 6000, "own during the flood");
  AddLines(&steps, 20, 7000, 10, "reset");
  AddLines(&steps, 5, 12000, 100, "resync");   // the flood ended at 8.3 s, nothing brought its counts
  AddOwn(&steps, 13000, "own after the flood");
  AddLines(&steps, 200, 14000, 45, "latency");   // 22 a second
  AddOwn(&steps, 24000, "own at the end");
  const std::vector<std::string> reference = LogOf(steps, Looks{"after every line", {}, 1});
  std::map<std::string, long long> total;
  for (const auto& run : Runs(reference)) total[run.first] += run.second;
  EXPECT_EQ(total[kQuestion], 6);
  EXPECT_EQ(total["resync"], 55);
  EXPECT_EQ(total["reset"], 170);
  EXPECT_EQ(total["latency"], 350);
  EXPECT_NE(std::find(reference.begin(), reference.end(), "reset (20 times)"), reference.end())
      << ::testing::PrintToString(reference);
  for (std::uint64_t rate : {1000ull, 3000000000ull, 14318180ull}) {
    for (const Looks& looks : kLooks) {
      SCOPED_TRACE(std::to_string(rate) + " ticks a second, " + looks.name);
      EXPECT_EQ(LogOf(steps, looks, rate), reference);
    }
  }
}

// Many threads record at once while another moves the clock on by a
// millisecond at each look and writes own lines now and then: every line is
// accounted for, and no more lines are written one by one than the bucket
// admits in the time that passed (64, then 20 a second), beside a count per
// text and table each time counts are written. (The clock runs at the pace
// of the looks here, so a recording thread stopped for a few of them between
// reading it and counting its line leaves that count to the next counts
// written: hence both tables.)
TEST_F(DbgLogTest, ConcurrentDeferrersLoseNoLine) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50000;
  const char* const texts[kThreads] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
  TestClock clock(1000);
  DbgLogOpen();
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) DbgLogDefer(texts[t]);
      running.fetch_sub(1);
    });
  }
  long ms = 0;
  long ownLines = 0;
  for (; running.load() > 0; ++ms) {
    clock.At(ms);
    DbgLogWriteDeferred();
    if (ms % 20 == 0) {
      DbgLog("own");
      ++ownLines;
    }
  }
  for (std::thread& thread : threads) thread.join();
  DbgLogClose();
  const std::vector<std::string> lines = SplitLines(LogBody(Log()));
  std::map<std::string, long long> total;
  for (const auto& run : Runs(lines)) total[run.first] += run.second;
  total.erase("own");
  std::map<std::string, long long> expected;
  for (const char* text : texts) expected[text] = kPerThread;
  EXPECT_EQ(total, expected);
  const long admitted = 64 + ms / 50 + 1;
  const long countWrites = ownLines + ms / 3200 + 2;   // own lines, flood ends, the close
  EXPECT_LE(static_cast<long>(lines.size()) - ownLines, admitted + countWrites * 2 * kThreads) << ms << " ms";
}

}  // namespace
