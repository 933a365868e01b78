#include "web/request_pacing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>
#include <string>
#include <vector>

namespace kestrune::pacing {
namespace {

using namespace std::chrono_literals;

// A pacer on a clock the test moves by hand, hearing its events; the page host takes three
// requests at once, any other host thirty.
class RequestPacingTest : public ::testing::Test {
 protected:
  RequestPacingTest() : pacer([this] { return Clock::time_point(Clock::duration(ticks.load())); }) {
    pacer.startRun({"Page.Host:8443"}, 3, "block.host", [this](const PacingEvent& event) { heard(event); });
  }
  void heard(const PacingEvent& event) {
    std::lock_guard lock(eventsMutex);
    events.push_back(event);
  }
  std::size_t eventCount() {
    std::lock_guard lock(eventsMutex);
    return events.size();
  }

  // Takes a place for a request to `host`, which must be free now (enter would wait otherwise).
  bool go(std::string_view host) {
    if (!pacer.mayEnter(host)) return false;
    return pacer.enter(host, std::stop_token{});
  }
  // How many requests to `host` go now, up to `most`; each stays under way.
  int goUpTo(std::string_view host, int most) {
    int went = 0;
    while (went < most && go(host)) ++went;
    return went;
  }
  // A request to `host` that starts and ends now with a normal answer.
  void answerNormally(std::string_view host) {
    ASSERT_TRUE(go(host));
    pacer.leave(host, 200, "");
  }

  // The clock moves only here; a waiting request looks at it again within StopCheckInterval.
  struct TestClock {
    std::atomic<Clock::rep>& ticks;
    void operator+=(Clock::duration step) { ticks += step.count(); }
  };

  std::atomic<Clock::rep> ticks{std::chrono::duration_cast<Clock::duration>(1000h).count()};
  TestClock now{ticks};
  std::mutex eventsMutex;
  std::vector<PacingEvent> events;
  RequestPacer pacer;
};

TEST_F(RequestPacingTest, AtFullSpeedEachHostHasItsOwnLimit) {
  EXPECT_EQ(goUpTo("page.host:8443", 10), 3);
  EXPECT_EQ(goUpTo("pictures.host", 40), OtherHostAtOnce);
  pacer.leave("PAGE.HOST:8443", 200, "");
  EXPECT_TRUE(go("page.host:8443"));
  EXPECT_TRUE(events.empty());
}

// A 429 pauses every host for its Retry-After; then one request a host at a time; five normal
// answers after the pause bring back full speed. Answers that come back during the pause (from
// requests sent before it) do not count, however many.
TEST_F(RequestPacingTest, APauseThenOneAtATimeUntilFiveNormalAnswersAfterThePause) {
  ASSERT_EQ(goUpTo("page.host:8443", 3), 3);
  ASSERT_EQ(goUpTo("pictures.host", 8), 8);
  pacer.leave("page.host:8443", 429, "1");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, PacingEvent::Kind::Slowed);
  EXPECT_EQ(events[0].cause, "HTTP 429");
  EXPECT_EQ(events[0].pause, 1s);
  EXPECT_FALSE(pacer.mayEnter("page.host:8443"));
  EXPECT_FALSE(pacer.mayEnter("other.host"));

  now += 500ms;
  for (int i = 0; i < 8; ++i) pacer.leave("pictures.host", 200, "");
  pacer.leave("page.host:8443", 200, "");
  EXPECT_FALSE(pacer.mayEnter("pictures.host"));
  now += 499ms;
  EXPECT_FALSE(pacer.mayEnter("pictures.host"));

  now += 1ms;
  // One at a time a host: the page host still has a request under way from before the pause.
  EXPECT_EQ(goUpTo("pictures.host", 5), 1);
  EXPECT_EQ(goUpTo("other.host", 5), 1);
  EXPECT_FALSE(pacer.mayEnter("page.host:8443"));
  pacer.leave("page.host:8443", 200, "");  // the first normal answer after the pause
  pacer.leave("pictures.host", 200, "");
  pacer.leave("other.host", 200, "");
  answerNormally("page.host:8443");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(goUpTo("pictures.host", 5), 1);
  pacer.leave("pictures.host", 200, "");  // the fifth
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, PacingEvent::Kind::Recovered);
  EXPECT_EQ(goUpTo("page.host:8443", 10), 3);
  EXPECT_EQ(goUpTo("pictures.host", 40), OtherHostAtOnce);
}

// While slowed: another overload lengthens the pause and starts the count of normal answers
// again, without a second event; failures and server errors are no normal answers.
TEST_F(RequestPacingTest, AnotherOverloadStartsOverAndOnlyNormalAnswersCount) {
  ASSERT_TRUE(go("page.host:8443"));
  pacer.leave("page.host:8443", 503, "");  // no Retry-After: five seconds
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cause, "HTTP 503");
  EXPECT_EQ(events[0].pause, 5s);
  now += 5s;
  for (int i = 0; i < 4; ++i) answerNormally("page.host:8443");
  ASSERT_TRUE(go("page.host:8443"));
  pacer.leave("page.host:8443", 429, "Wed, 21 Oct 2015 07:28:00 GMT");  // a date: five seconds
  EXPECT_EQ(events.size(), 1u);
  now += 4s;
  EXPECT_FALSE(pacer.mayEnter("page.host:8443"));
  now += 1s;
  for (int status : {0, 500, 502}) {
    ASSERT_TRUE(go("page.host:8443"));
    pacer.leave("page.host:8443", status, "");
  }
  for (int i = 0; i < 4; ++i) answerNormally("page.host:8443");
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(goUpTo("page.host:8443", 3), 1);
  pacer.leave("page.host:8443", 404, "");  // an answer all the same
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, PacingEvent::Kind::Recovered);
}

// Being sent to the block page is an overload too: the request to it waits out the pause it starts.
TEST_F(RequestPacingTest, TheBlockPageSlowsTheRunAndNoServerPausesItForLong) {
  std::atomic<bool> entered = false;
  std::thread blockPage([&] { entered = pacer.enter("Block.Host", std::stop_token{}); });
  while (eventCount() == 0) std::this_thread::yield();
  const bool enteredBeforeThePauseEnded = entered;
  now += 5s;
  blockPage.join();
  EXPECT_FALSE(enteredBeforeThePauseEnded);
  EXPECT_TRUE(entered);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cause, "block.host");
  EXPECT_EQ(events[0].pause, 5s);
  pacer.leave("block.host", 200, "");

  pacer.startRun({"page.host"}, 2, "", [this](const PacingEvent& event) { heard(event); });
  EXPECT_EQ(goUpTo("page.host", 5), 2);
  pacer.leave("page.host", 429, "86400");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].pause, 120s);
  now += 119s;
  EXPECT_FALSE(pacer.mayEnter("page.host"));
  now += 1s;
  EXPECT_FALSE(pacer.mayEnter("page.host"));  // one is still under way
  EXPECT_TRUE(pacer.mayEnter("other.host"));

  // A block page served as an ordinary answer of a page host pauses every request as a 429 does.
  pacer.startRun({"page.host"}, 2, "", [this](const PacingEvent& event) { heard(event); });
  pacer.blockPageMet("page.host");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].cause, "page.host");
  EXPECT_EQ(events[2].pause, 5s);
  EXPECT_FALSE(pacer.mayEnter("other.host"));
  now += 5s;
  EXPECT_TRUE(pacer.mayEnter("other.host"));
}

TEST(RetryAfter, ReadsSecondsOnly) {
  const std::pair<std::string_view, int> cases[] = {
      {"1", 1}, {" 30 ", 30}, {"0", 0}, {"", -1}, {"-1", -1}, {"1.5", -1}, {"Wed, 21 Oct 2015 07:28:00 GMT", -1},
      {"9999999999", -1},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(retryAfterSeconds(text), seconds) << text;
}

}  // namespace
}  // namespace kestrune::pacing
