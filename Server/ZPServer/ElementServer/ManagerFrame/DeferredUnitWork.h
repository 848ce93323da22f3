// Unit work of element code that runs inside its caller's transaction (a push a parent passes down to its
// children), made outside any transaction. A method that splits its work around its unit calls holds one
// CDeferredUnitWork on its thread while its frames run:
//   1. gathering, in the frame before the calls: each element's code adds its work (plain values, read in
//      that frame) under its uid, in the order the calls are to be made, and returns as if it had made them;
//   2. run(), outside any transaction: the work, in order, up to the first that failed (as the parent's walk
//      ends at a child's failure);
//   3. replaying, in the frame after the calls: each element's code takes its work back by uid, in the same
//      order, and stores what the unit answered.
// Element code that finds no CDeferredUnitWork on its thread makes its calls where it stands. Code that
// cannot be split (its calls must come before the others') says so (whole()): the method then runs in one
// frame as before.
#pragma once

#include "Com/Types.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zp::server
{
class CDeferredUnitWork
{
public:
    enum class Phase
    {
        Off,       // between the frames: element code makes its own calls
        Gathering, // the frame before the calls
        Replaying, // the frame after them
    };

    // Installs itself as the thread's (Off); the destructor puts the previous one back.
    CDeferredUnitWork();
    ~CDeferredUnitWork();
    CDeferredUnitWork(const CDeferredUnitWork&) = delete;
    CDeferredUnitWork& operator=(const CDeferredUnitWork&) = delete;

    // The thread's, in the phase asked (null otherwise).
    static CDeferredUnitWork* gathering();
    static CDeferredUnitWork* replaying();

    // The frame before the calls begins: anything gathered by an earlier attempt of it is dropped.
    void begin_gathering();
    // The frame after them begins (again, when its transaction is retried): each uid's work from its first.
    void begin_replaying();
    void end_phase() { m_phase = Phase::Off; }

    // Gathering: `work` of element `uid`; `calls` makes its unit calls and answers false when they failed.
    void add(LONG uid, std::shared_ptr<void> work, std::function<bool()> calls);
    // Gathering: some element's calls cannot be split from its caller's.
    void set_whole() { m_whole = true; }
    bool whole() const { return m_whole; }
    bool empty() const { return m_steps.empty(); }

    // Outside any transaction: each step's calls in order, up to and with the first that failed.
    void run();

    // Replaying: the next work of `uid` whose calls were made (null when there is none).
    template <class T> std::shared_ptr<T> take(LONG uid)
    {
        return std::static_pointer_cast<T>(take_work(uid));
    }

private:
    struct Step
    {
        LONG uid = 0;
        std::shared_ptr<void> work;
        std::function<bool()> calls;
        bool made = false;
    };
    std::shared_ptr<void> take_work(LONG uid);

    CDeferredUnitWork* m_previous = nullptr;
    Phase m_phase = Phase::Off;
    bool m_whole = false;
    std::vector<Step> m_steps;
    std::map<LONG, std::size_t> m_taken; // per uid: how many of its steps the replay has taken
};
} // namespace zp::server
