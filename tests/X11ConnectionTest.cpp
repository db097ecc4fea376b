// A connection's room in its socket, on a server of the test's own: what
// HasRoomFor grants never fills the socket of a server that stopped reading,
// and a server that reads is granted room for as long as it reads.
// gtest goes before Xlib, whose macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "X11Connection.h"
#include "XServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Each grant is spent on this many bytes of requests (NoOperation, 4 bytes each).
constexpr size_t kBatch = 4096;
constexpr int kEnough = 2000;  // far more batches than the socket holds

// Sends a batch's worth of requests, as a present sends what it asked room for.
void SendBatch(::Display* display) {
  for (size_t i = 0; i < kBatch / 4; ++i) XNoOp(display);
  XFlush(display);
}

// One byte from the descriptor within the time; -1 on none.
int ReadByte(int fd, int milliseconds) {
  pollfd ready = {fd, POLLIN, 0};
  unsigned char byte = 0;
  if (poll(&ready, 1, milliseconds) <= 0 || read(fd, &byte, 1) != 1) return -1;
  return byte;
}

}  // namespace

TEST(X11ConnectionTest, WhatItGrantsAServerThatStoppedReadingNeverFillsTheSocket) {
  XServer server;
  ASSERT_TRUE(server.Start(320, 240, 24)) << "Xvfb did not start";
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  // The sender is a process of its own: a send into a full socket would hold it for good.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    setenv("DISPLAY", server.Name().c_str(), 1);
    display::x11::Connection connection;
    std::string message;
    if (!connection.Open(message)) _exit(3);
    unsigned char byte = 'o';
    if (write(fromChild[1], &byte, 1) != 1 || ReadByte(toChild[0], 10000) != 's') _exit(4);
    int granted = 0;
    while (granted < kEnough && connection.HasRoomFor(kBatch)) {
      SendBatch(connection.display);
      ++granted;
    }
    byte = static_cast<unsigned char>(granted < 255 ? granted : 255);
    if (write(fromChild[1], &byte, 1) != 1 || ReadByte(toChild[0], 10000) != 'c') _exit(5);
    // Once the server reads again, the room comes back.
    bool room = false;
    for (int attempt = 0; attempt < 100 && !room; ++attempt) {
      room = connection.HasRoomFor(kBatch);
      if (!room) usleep(50000);
    }
    byte = room ? 1 : 0;
    if (write(fromChild[1], &byte, 1) != 1) _exit(6);
    _exit(0);
  }
  close(toChild[0]);
  close(fromChild[1]);
  ASSERT_EQ(ReadByte(fromChild[0], 10000), 'o') << "the sender did not connect";
  server.Signal(SIGSTOP);
  const unsigned char stopped = 's';
  ASSERT_EQ(write(toChild[1], &stopped, 1), 1);
  const int granted = ReadByte(fromChild[0], 20000);
  if (granted < 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "a send waited for the stopped server: room was granted that the socket did not have";
  }
  EXPECT_GT(granted, 0) << "an empty socket has room";
  EXPECT_LT(granted, 255) << "room was granted on and on while the server read nothing";
  server.Signal(SIGCONT);
  const unsigned char continued = 'c';
  ASSERT_EQ(write(toChild[1], &continued, 1), 1);
  EXPECT_EQ(ReadByte(fromChild[0], 20000), 1) << "no room once the server read again";
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  close(toChild[1]);
  close(fromChild[0]);
}

TEST(X11ConnectionTest, AServerThatReadsIsGrantedRoomForAsLongAsItReads) {
  XServer server;
  ASSERT_TRUE(server.Start(320, 240, 24)) << "Xvfb did not start";
  setenv("DISPLAY", server.Name().c_str(), 1);
  display::x11::Connection connection;
  std::string message;
  ASSERT_TRUE(connection.Open(message)) << message;
  // Far more than the socket holds at once: the grants must look again, not
  // run out. A busy machine may leave the server a while before it reads, so
  // only refusals in a row count against it, two seconds' worth.
  int granted = 0, refusedInARow = 0;
  while (granted < kEnough && refusedInARow < 400) {
    if (connection.HasRoomFor(kBatch)) {
      SendBatch(connection.display);
      ++granted;
      refusedInARow = 0;
    } else {
      ++refusedInARow;
      usleep(5000);  // what the server has not read yet, it reads meanwhile
    }
  }
  EXPECT_EQ(granted, kEnough) << refusedInARow << " refusals in a row";
  XSync(connection.display, False);
}
