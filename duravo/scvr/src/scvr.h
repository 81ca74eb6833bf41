#pragma once
// The script run-time: address space and handles, code images, the virtual
// CPU, instances with forks and the task list, host functions, the emitter
// and the API the host and the compiler use.
#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/handles.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/instance.h"
#include "duravo/scvr/src/native.h"
#include "duravo/scvr/src/scapi.h"
#include "duravo/scvr/src/vcpu.h"
#include "duravo/scvr/src/vcpu_emit.h"
