// The big reply of the test objects (8 x 250 words and 10 records), in one place, so that the layer's test
// object and the benchmark's bare server answer the very same bytes.
#pragma once

#include "RemoteTest.h"

inline void FillBigReply(ZpTest::IntSeqSeq& words, ZpTest::SmallSeq& records)
{
    words.assign(8, ZpTest::IntSeq(250));
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 250; ++j)
            words[i][j] = i * 1000 + j;
    records.clear();
    for (int i = 0; i < 10; ++i)
        records.push_back(ZpTest::Small{i, i * 0.5, "record"});
}
