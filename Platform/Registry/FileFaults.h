// A test shim under the file replacement of hives and the secrets store: makes the Nth step (open, chmod,
// write, fsync, close, rename) fail, so that tests can show a failed write leaves the old file whole.
#pragma once

namespace zp::reg
{
class CFileFaults
{
public:
    // Counting from now, the nth step fails with err (an errno); 0 turns the shim off.
    static void FailStep(int n, int err);
    // Whether the armed fault has fired.
    static bool Fired();
    // Called before each step: 0, or the errno to fail it with.
    static int Check();
};
} // namespace zp::reg
