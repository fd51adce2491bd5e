// The portable frame kernels: box downscale, pixel conversion and rotation, the debug and dump
// switches, and the dump writer. The one header other folders include from here.
#pragma once

#include "plugin/pixel/downscale.h"
#include "plugin/pixel/dump_writer.h"
#include "plugin/pixel/pixel_buffer.h"
#include "plugin/pixel/pixel_convert.h"
#include "plugin/pixel/pixel_cpu.h"
#include "plugin/pixel/plugin_flags.h"
