#include <gtest/gtest.h>

#include "core/engine/pending_writer.h"
#include "core/util/file_io.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

PendingWriter writer_at(const std::filesystem::path& path) {
  PendingWriter writer{"1700000000000", path, std::nullopt, 0, {}};
  auto file = BufferedFile::create(path);
  if (file) writer.writer = std::move(file).value();
  return writer;
}

TEST(WriteRecordingSamples, AppendsLittleEndianSamplesInOrder) {
  testing::TempDir dir;
  auto writer = writer_at(dir / "1700000000000.pcm");
  ASSERT_TRUE(writer.writer);
  write_recording_samples(writer, {1, -1});
  write_recording_samples(writer, {});
  write_recording_samples(writer, {0x1234, -32768});
  EXPECT_EQ(writer.samples, 4u);
  writer.writer.reset();  // closing flushes
  EXPECT_EQ(*read_file(dir / "1700000000000.pcm"), std::string("\x01\x00\xff\xff\x34\x12\x00\x80", 8));
}

TEST(WriteRecordingSamples, WithoutAFileNothingIsWrittenButEverySampleCounts) {
  testing::TempDir dir;
  // The folder is a regular file, so the queue file cannot be created.
  ASSERT_TRUE(write_file_atomic(dir / "pending", "x"));
  auto writer = create_pending_writer(dir.path(), 1);
  ASSERT_FALSE(writer.writer);
  EXPECT_EQ(writer.error, "Not a directory");
  write_recording_samples(writer, {1, 2, 3});
  EXPECT_EQ(writer.samples, 3u);  // the recording keeps its length
  EXPECT_FALSE(writer.complete());
}

TEST(WriteRecordingSamples, AFailedWriteDropsTheFileAndSaysWhyButCountingGoesOn) {
  // /dev/full takes the buffer but fails every write that reaches the device.
  auto writer = writer_at("/dev/full");
  ASSERT_TRUE(writer.writer);
  write_recording_samples(writer, AudioChunk(10, 1));  // fits the 8 KB buffer: no device write yet
  EXPECT_TRUE(writer.writer);
  EXPECT_TRUE(writer.complete());
  write_recording_samples(writer, AudioChunk(5000, 1));  // 10,000 bytes: the buffer goes out and fails
  EXPECT_FALSE(writer.writer);
  EXPECT_EQ(writer.samples, 5010u);
  EXPECT_EQ(writer.error, "No space left on device");
  write_recording_samples(writer, AudioChunk(7, 1));
  EXPECT_EQ(writer.samples, 5017u);
}

TEST(WriteRecordingSamples, AFailureFoundOnlyAtTheCloseIsKept) {
  auto writer = writer_at("/dev/full");
  write_recording_samples(writer, AudioChunk(10, 1));  // still in the buffer
  close_pending_file(writer);
  EXPECT_FALSE(writer.writer);
  EXPECT_EQ(writer.error, "No space left on device");
}

}  // namespace
}  // namespace orvale
