#pragma once

// Everything public in one include.
#include "tessaran/protocol/cls_data.h"
#include "tessaran/util/cls_utility.h"
