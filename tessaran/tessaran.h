#pragma once

// Everything public in one include.
#include "tessaran/controller/address.h"
#include "tessaran/controller/bus.h"
#include "tessaran/controller/controller.h"
#include "tessaran/protocol/channel_values.h"
#include "tessaran/protocol/cls_data.h"
#include "tessaran/session/management_main.h"
#include "tessaran/station/station.h"
#include "tessaran/transport/cls_abstract_com.h"
#include "tessaran/transport/cls_serial_com.h"
#include "tessaran/transport/cls_tcp_ip_com_th.h"
#include "tessaran/transport/message_box.h"
#include "tessaran/transport/message_loop.h"
#include "tessaran/transport/output.h"
#include "tessaran/transport/serial_line.h"
#include "tessaran/util/cls_utility.h"
#include "tessaran/version.h"
