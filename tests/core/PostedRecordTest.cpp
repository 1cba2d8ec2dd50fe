/*
 * Checks two single-slot hand-overs, where a post replaces an unread one and take() gives it out
 * once, all from one thread. SequencedPost also returns the tag given with the post, 0 when there
 * is nothing to read, and refuses a copy made while its counter is odd.
 */
#include "core/PostedRecord.h"

#include <gtest/gtest.h>

using granular::PostedRecord;
using granular::SequencedPost;

TEST (PostedRecord, TheReaderGetsOnlyTheNewestPost)
{
    PostedRecord<int> post;
    int out = -1;
    EXPECT_FALSE (post.take (out));
    post.post (1);
    post.post (2);
    ASSERT_TRUE (post.take (out));
    EXPECT_EQ (out, 2);
    EXPECT_FALSE (post.take (out));
    for (int i = 3; i < 20; ++i)
    {
        post.post (i);
        ASSERT_TRUE (post.take (out));
        EXPECT_EQ (out, i);
    }
}

TEST (SequencedPost, ATornCopyIsPutBackWithoutOverwritingANewerPost)
{
    struct Record
    {
        std::int64_t a = 0, b = 0;
    };
    SequencedPost<Record> post;
    Record out;
    EXPECT_EQ (post.take (out), 0);

    post.post ({ 1, 2 }, 1);
    EXPECT_EQ (post.take (out), 1);
    EXPECT_EQ (out.b, 2);
    EXPECT_EQ (post.take (out), 0);

    // A writer caught in the middle: the counter is odd.
    post.post ({ 3, 4 }, 2);
    post.sequence.fetch_add (1);
    EXPECT_EQ (post.take (out), 0);
    EXPECT_EQ (post.state.load(), 2); // put back for the next block
    // The counter is even again, so the same record is taken with its tag.
    post.sequence.fetch_add (1);
    EXPECT_EQ (post.take (out), 2);
    EXPECT_EQ (out.a, 3);
}
