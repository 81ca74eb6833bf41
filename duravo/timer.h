#pragma once
// Object timers: small animations that post EM_TIME to their object.
//
// The update walk applies every animation once per game-time stamp; a timer
// that has come due posts EM_TIME (rparam = its id) and schedules itself again
// from the stamp at which it fired, or removes itself once its count is used
// up. Timers are not saved, not written and not copied by clones (the copy of
// a timer is an inert animation).

#include "duravo/link.h"

class CZTimer : public CZAniLink {
public:
    CZTimer(CZLink* ownerLink, int32_t dueTime, int32_t intervalMs, int32_t repeatCount);

    void Apply(uint32_t stamp) override;

    int32_t due_time = 0;     // game ms at or after which it fires next
    int32_t interval = 0;     // 0: every new stamp
    int32_t repeat_count = 0; // firings to come; negative never runs out
    int32_t timer_id = 0;     // the timer's handle, sent with every EM_TIME
};
