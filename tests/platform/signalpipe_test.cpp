// The signal pipe: the ending signals arrive as bytes on its descriptor, and what handled them
// before is back once it goes.
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <csignal>

#include "platform/signalpipe.h"

namespace {

volatile sig_atomic_t g_before = 0;
void CountingHandler(int) { g_before = g_before + 1; }

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(SignalPipe, EachEndingSignalArrivesOnTheDescriptor) {
  platform::SignalPipe pipe;
  ASSERT_GE(pipe.ReadDescriptor(), 0);
  EXPECT_EQ(pipe.TakeSignal(), 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    errno = EAGAIN;
    ASSERT_EQ(raise(sig), 0);  // the handler has run when raise returns
    EXPECT_EQ(errno, EAGAIN) << "the handler keeps errno";
    EXPECT_TRUE(Readable(pipe.ReadDescriptor()));
    EXPECT_EQ(pipe.TakeSignal(), sig);
    EXPECT_FALSE(Readable(pipe.ReadDescriptor()));
    EXPECT_EQ(pipe.TakeSignal(), 0);
  }
  // Several before one take: the last one is told, and the pipe is empty after.
  raise(SIGHUP);
  raise(SIGTERM);
  EXPECT_EQ(pipe.TakeSignal(), SIGTERM);
  EXPECT_EQ(pipe.TakeSignal(), 0);
}

TEST(SignalPipe, WhatHandledTheSignalsBeforeIsBackAfterIt) {
  struct sigaction counting {}, old {};
  counting.sa_handler = CountingHandler;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &counting, &old), 0);
  {
    platform::SignalPipe pipe;
    raise(SIGINT);
    EXPECT_EQ(g_before, 0);
    EXPECT_EQ(pipe.TakeSignal(), SIGINT);
  }
  raise(SIGINT);
  EXPECT_EQ(g_before, 1);
  // A second pipe later works the same way.
  {
    platform::SignalPipe again;
    raise(SIGINT);
    EXPECT_EQ(again.TakeSignal(), SIGINT);
  }
  EXPECT_EQ(g_before, 1);
  sigaction(SIGINT, &old, nullptr);
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
