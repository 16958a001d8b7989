"""What benchmarks/run rests on beyond measuring: the page writer and the
callgrind reader."""
