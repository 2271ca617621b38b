// Background jobs: the job table, its queries for the views and run
// loops, the readiness wait of dev servers, and the BashOutput and BashKill
// tool bodies.
#pragma once

#include "agent/tools/jobs/job_output.hpp"
#include "agent/tools/jobs/job_table.hpp"
#include "agent/tools/jobs/job_tools.hpp"
#include "agent/tools/jobs/readiness.hpp"
