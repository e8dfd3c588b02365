/*
 * Hands blocks to a started WriteBehind over a FakeSink and checks which of them the sink took.
 * Settle follows Hand before the next block, because there is room for one block at a time.
 */
#include "write_behind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace upcheat {
namespace {

TEST(WriteBehindTest, WritesTheBlocksInTheirOrderOneAtATime) {
  FakeSink sink;
  const std::string blocks[] = {"one ", "two ", "three"};
  {
    WriteBehind behind(sink);
    behind.Start();
    for (const std::string& block : blocks) {
      behind.Hand(block.data(), block.size());
      EXPECT_TRUE(behind.Settle());
      EXPECT_EQ(sink.writes.back(), block);  // written once Settle returns
    }
    behind.Hand("last", 4);  // still written when the thread ends
  }
  // Read after the scope has closed, when the destructor has joined the thread.
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"one ", "two ", "three", "last"}));
}

TEST(WriteBehindTest, AFailedWriteFailsEverySettleAfterIt) {
  FakeSink sink;
  // The first write passes and "two" fails; "three" is then handed back untried.
  sink.FailAfterWrites(1);
  WriteBehind behind(sink);
  behind.Start();
  behind.Hand("one", 3);
  EXPECT_TRUE(behind.Settle());
  for (const char* block : {"two", "three"}) {
    behind.Hand(block, 3);
    EXPECT_FALSE(behind.Settle());
  }
  EXPECT_EQ(sink.writes, std::vector<std::string>{"one"});
}

}  // namespace
}  // namespace upcheat
