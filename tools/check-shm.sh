#!/bin/sh
# Run at the end of a test run: fails when a shared-memory object of the
# run (named with its tag, OSTREL_SHM_TAG) is still in /dev/shm, names it,
# and removes it so that the next run starts clean.
#   tools/check-shm.sh <tag>
tag=${1:?usage: check-shm.sh <tag>}
left=$(find /dev/shm -maxdepth 1 -name "ostrel-$tag-*" 2>/dev/null)
[ -z "$left" ] && exit 0
echo "shared-memory objects left by the tests:"
echo "$left"
rm -f $left
exit 1
