// The land vertex adjustment's per-frame step.
#pragma once

void AgePrevSpeeds();
