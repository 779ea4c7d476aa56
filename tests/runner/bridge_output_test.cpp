/*
 * Tests BridgeOutput by writing bytes into real pipes and reading them back as items through a
 * BridgeOutput::Reading with a deadline. They check that frames are cut only at newlines and hold
 * at most RUNNER_FRAME_LIMIT bytes, and that each frame must be UTF-8. They also check that
 * drop_said discards earlier lines but keeps errors and a half-written line, and that
 * read_bridge_output ends once the output is dropped.
 */
#include "runner/bridge_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/signals.h"

namespace quorvel {
namespace {

// What a request reading `output` meets when another thread writes it into a real pipe.
std::vector<std::string> read_through_pipe(const std::string& output) {
  // Error cases stop reading while the writer may still write; with SIGPIPE ignored, such a write
  // returns an error and the loop below breaks instead of killing the test process.
  ignore_sigpipe();
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto opened = BridgeOutput::open(UniqueFd(fds[0]));
  EXPECT_TRUE(opened) << opened.error();
  // The writer runs on its own thread because a pipe holds only so much. Output such as
  // RUNNER_FRAME_LIMIT + 1 bytes would block a single thread before any reading began. Writes of
  // at most 5000 bytes make the reader see a line arrive in pieces.
  std::thread writer([fd = fds[1], &output] {
    size_t done = 0;
    while (done < output.size()) {
      const ssize_t n = ::write(fd, output.data() + done, std::min<size_t>(output.size() - done, 5000));
      if (n <= 0) break;  // the output was let go early
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  std::vector<std::string> items;
  {
    // The Reading lives in its own block, so it is destroyed before drop() is called.
    BridgeOutput::Reading reading(*opened);
    // One deadline covers every next() call, so a reader that stalls shows up as a "<timed out>"
    // item after 10 seconds instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      OutputItem item = reading.next(deadline);
      if (item.kind == OutputItem::Kind::closed) break;
      if (item.kind == OutputItem::Kind::timed_out) {
        items.push_back("<timed out>");
        break;
      }
      // Errors get a prefix so the expected lists can tell them apart from frames with the same
      // text.
      items.push_back(item.kind == OutputItem::Kind::error ? "error: " + item.text : item.text);
    }
  }
  (*opened)->drop();
  writer.join();
  return items;
}

using Items = std::vector<std::string>;

TEST(BridgeOutput, LineOfExactlyTheLimitIsDelivered) {
  // The limit counts the line without its newline: RUNNER_FRAME_LIMIT bytes pass, and the next
  // test shows one more byte is refused.
  const std::string line(RUNNER_FRAME_LIMIT, 'x');
  EXPECT_EQ(read_through_pipe(line + "\nnext\n"), (Items{line, "next"}));
}

// Nothing after the error is delivered: "never" is already in the pipe but never arrives.
TEST(BridgeOutput, OneByteOverTheLimitEndsTheReader) {
  EXPECT_EQ(read_through_pipe("first\n" + std::string(RUNNER_FRAME_LIMIT + 1, 'x') + "\nnever\n"),
            (Items{"first", "error: IPC frame exceeded the output limit"}));
}

// The limit is enforced on bytes still waiting for a newline, not only on finished lines.
TEST(BridgeOutput, OverLongOutputWithoutNewlineEndsTheReader) {
  EXPECT_EQ(read_through_pipe(std::string(RUNNER_FRAME_LIMIT + 1, 'x')),
            (Items{"error: IPC frame exceeded the output limit"}));
}

TEST(BridgeOutput, FramesAreCutAtNewlinesOnly) {
  // The 'b' line starts two bytes before kBridgeReadSize and is kBridgeReadSize long, so it has to
  // be joined from more than one read.
  const std::string across_reads = std::string(kBridgeReadSize - 3, 'a') + "\n" + std::string(kBridgeReadSize, 'b');
  struct Case {
    const char* name;
    std::string output;
    Items items;
  };
  const std::vector<Case> cases = {
      {"carriage return kept", "{\"a\":1}\r\n", {"{\"a\":1}\r"}},
      {"blank line is an empty frame", "\n\nx\n", {"", "", "x"}},
      {"last line without newline", "one\ntwo", {"one", "two"}},
      {"nothing at all", "", {}},
      {"frames across read boundaries",
       across_reads + "\n",
       {std::string(kBridgeReadSize - 3, 'a'), std::string(kBridgeReadSize, 'b')}},
      {"multi-byte text", "\xED\x95\x9C\xEA\xB8\x80\n", {"\xED\x95\x9C\xEA\xB8\x80"}},
      {"not UTF-8 after good frames", "good\nbad \xFF byte\nafter\n", {"good", "error: IPC frame was not UTF-8"}},
      {"truncated sequence at the end", "x\n\xED\x95", {"x", "error: IPC frame was not UTF-8"}},
      {"encoded surrogate", "\xED\xA0\x80\n", {"error: IPC frame was not UTF-8"}},
  };
  // Each case gets a fresh pipe and BridgeOutput, so an error in one case cannot end the next.
  for (const auto& c : cases) EXPECT_EQ(read_through_pipe(c.output), c.items) << c.name;
}

// A request drops what the bridge said before it, but an error among those
// lines stays, and a line still being written is kept whole for the request.
TEST(BridgeOutput, DroppingWhatWasSaidKeepsErrorsAndTheLineBeingWritten) {
  // Once an error has ended the output, writing the after text would otherwise raise SIGPIPE.
  ignore_sigpipe();
  struct Case {
    const char* name;
    std::string before;  // said before the request, all of it in the pipe
    std::string after;   // said after it, then the output ends
    Items items;
  };
  const std::vector<Case> cases = {
      {"whole lines", "one\ntwo\n", "three\n", {"three"}},
      {"line being written", "one\ntw", "o\n", {"two"}},
      {"60,000 blank lines", std::string(60'000, '\n'), "x\n", {"x"}},
      {"not UTF-8 among them", "one\n\xFF\ntwo\n", "three\n", {"error: IPC frame was not UTF-8"}},
      {"character cut in two by the request", "one\n\xED", "\x95\x9C\n", {"\xED\x95\x9C"}},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd writer(fds[1]);
    auto opened = BridgeOutput::open(UniqueFd(fds[0]));
    ASSERT_TRUE(opened) << opened.error();
    // All of before is in the pipe before the Reading exists, so drop_said has it to discard.
    ASSERT_TRUE(write_all(writer.get(), c.before)) << c.name;
    BridgeOutput::Reading reading(*opened);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    EXPECT_NE(reading.drop_said(deadline), BridgeOutput::Reading::Said::timed_out) << c.name;
    // Fails once an error has ended the output, which lets the pipe go.
    (void)write_all(writer.get(), c.after);
    // Closing the write end lets the reader see the end of the output, so the loop finishes with
    // closed.
    writer.reset();
    Items items;
    for (OutputItem item = reading.next(deadline); item.kind != OutputItem::Kind::closed;
         item = reading.next(deadline)) {
      // Both error and timed_out items take the prefix, because only frames are pushed bare.
      items.push_back(item.kind == OutputItem::Kind::frame ? item.text : "error: " + item.text);
      if (item.kind == OutputItem::Kind::timed_out) break;
    }
    EXPECT_EQ(items, c.items) << c.name;
  }
}

// The reader must end within 10 seconds of drop() in two states: blocked on a silent open pipe,
// and holding back after three full-limit lines that no request asked for.
TEST(BridgeOutput, ReaderEndsOnceTheOutputIsDropped) {
  ignore_sigpipe();
  struct Case {
    const char* name;
    size_t lines;  // of a whole frame limit each, written while no request reads
  };
  for (const Case& c : {Case{"output open and silent", 0}, Case{"reader holding back", 3}}) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    auto opened = BridgeOutput::open(UniqueFd(fds[0]));
    ASSERT_TRUE(opened) << opened.error();
    // The reader thread holds its own copy of the shared_ptr, so the output outlives the thread.
    std::shared_ptr<BridgeOutput> output = *opened;
    // A future allows a bounded wait; a plain join would hang forever if the reader never ended.
    std::promise<void> ended;
    auto reader_ended = ended.get_future();
    std::thread reader([output, &ended] {
      read_bridge_output(output);
      ended.set_value();
    });
    std::thread writer([fd = fds[1], lines = c.lines] {
      const std::string line = std::string(RUNNER_FRAME_LIMIT, 'x') + "\n";
      for (size_t i = 0; i < lines; ++i) {
        for (size_t done = 0; done < line.size();) {
          const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
          if (n <= 0) return;  // the output was let go
          done += static_cast<size_t>(n);
        }
      }
    });
    // The wait lasts up to 1000 × 10 ms = 10 s for the reader to stop taking lines.
    if (c.lines > 0) {
      for (int i = 0; i < 1000 && !output->holding_back(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(output->holding_back()) << c.name;
    }

    output->drop();
    EXPECT_EQ(reader_ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
    // The writer still uses fds[1], so it is joined before that descriptor is closed.
    writer.join();
    ::close(fds[1]);  // lets a reader that did not end see the end of the output
    // If the reader failed to end on drop, the close above gives it end of output, so this join
    // cannot hang.
    reader.join();
  }
}

}  // namespace
}  // namespace quorvel
