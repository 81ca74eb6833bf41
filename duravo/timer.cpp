/*
 * Fires an object timer once the update walk's stamp reaches due_time: while firings remain, it
 * reschedules interval ms after that stamp and posts EM_TIME with its id to its owner; when due
 * with a zero count, it deletes itself and posts nothing.
 */
#include "duravo/timer.h"

#include "duravo/scene.h"

CZTimer::CZTimer(CZLink* ownerLink, int32_t dueTime, int32_t intervalMs, int32_t repeatCount)
    : CZAniLink(ownerLink), due_time(dueTime), interval(intervalMs), repeat_count(repeatCount)
{
    timer_id = int32_t(Handle());
}

void CZTimer::Apply(uint32_t t)
{
    // Game time is signed; compared as the walk's unsigned stamp.
    if (t < uint32_t(due_time))
        return;
    if (repeat_count != 0) {
        if (repeat_count > 0)
            --repeat_count;
        due_time = int32_t(t + uint32_t(interval));
        stamp = uint32_t(due_time);
        if (g_Scene && owner)
            g_Scene->PostMessage(owner->Handle(), EM_TIME, 0, timer_id);
        return;
    }
    Delete();
}
