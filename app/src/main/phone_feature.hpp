// The phone companion moved to its own area; the connect-phone dialog's host
// still includes it from here until its own move.
#pragma once

#include "phone_companion/phone_feature.hpp"
