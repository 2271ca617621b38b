// The cloud account moved to its own area; the connect-phone dialog's host
// still includes it from here until its own move.
#pragma once

#include "cloud_account/cloud_account.hpp"
