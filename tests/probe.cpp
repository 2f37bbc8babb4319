// The smallest program for the target: whether this machine can start one.
int main() { return 0; }
