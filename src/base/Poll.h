#pragma once
// Waiting for one descriptor, the way every port waits: in slices the caller chooses.
// 1 ready, 0 nothing within ms, -1 error or hang-up without data (the line is gone).
int PollOne(int fd, short events, int ms);
// The same with a wait in microseconds: the confirmation silence of a fast line is
// shorter than a millisecond step.
int PollOneUs(int fd, short events, long long us);
