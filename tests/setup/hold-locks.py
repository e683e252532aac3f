#!/usr/bin/env python3
"""Holds write locks on files the way apt and dpkg hold theirs (fcntl, F_SETLK), for a while.

usage: hold-locks.py SECONDS READY_FILE LOCK_FILE...
Writes its process id into READY_FILE once it holds every lock, and lets go when it exits.
"""
import fcntl
import os
import sys
import time

seconds, ready, paths = float(sys.argv[1]), sys.argv[2], sys.argv[3:]
held = []
for path in paths:
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o640)
    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    held.append(fd)
with open(ready + ".tmp", "w") as f:
    f.write(str(os.getpid()))
os.rename(ready + ".tmp", ready)
time.sleep(seconds)
