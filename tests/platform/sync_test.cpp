// The single-copy guard as the updater relies on it: a named mutex that a second
// process finds existing, on both hosts.
#include "platform/sync.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/platform/named_mutex.h"
#include "tests/support/per_host.h"

namespace {

using testsupport::ExpectAnswer;
using testsupport::kMutexName;
using testsupport::MutexHolder;
using testsupport::NamedMutex;
using testsupport::OpenAndClose;
using testsupport::PerHost;

TEST_F(NamedMutex, ExistsWhileItsCreatorHoldsItEvenUntilKilled) {
    {
        MutexHolder first(kMutexName);
        ExpectAnswer(first.answer(), true, ERROR_SUCCESS);

        MutexHolder second(kMutexName);
        ExpectAnswer(second.answer(), true, ERROR_ALREADY_EXISTS);
        ExpectAnswer(OpenAndClose(), true, ERROR_ALREADY_EXISTS);

        // With its creator gone, the mutex lives on Windows while any handle to it is
        // open (the second process's); on Linux it goes with its creator's handle.
        first.Kill();
        const PerHost<DWORD> afterCreator{ERROR_SUCCESS, ERROR_ALREADY_EXISTS};
        ExpectAnswer(OpenAndClose(), true, afterCreator.Here());
    }

    // Closing the creator's handle ends the mutex as well.
    HANDLE mine = CreateMutexA(nullptr, FALSE, kMutexName);
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    ExpectAnswer(MutexHolder(kMutexName).answer(), true, ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(mine));
    ExpectAnswer(MutexHolder(kMutexName).answer(), true, ERROR_SUCCESS);
}

}  // namespace
