#pragma once
// The file layer's own record of why its last call on this thread failed,
// as LastFileError() reports it: set by each of its units where a call
// fails with a system error (0 where the failure had none).
extern thread_local int lastFileError;
