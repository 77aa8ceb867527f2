#!/usr/bin/env bash
# The shipped game module links no null form: a stand-in that answers a neighbour's call with
# "absent" instead of the owner. Null forms live in files named "*_null.cpp", and test doubles in the
# tests' folders; neither may reach the module. Two views are checked: the module's object list
# (written by the build from the object libraries it links) and the compile units recorded in the
# module itself (where the build keeps debug information).
# Usage: check_no_null_forms.sh MODULE OBJECT_LIST
set -u
module=$1
objects=$2
status=0
pattern='(_null\.cpp(\.o)?$|/tests/)'
if [ ! -s "$objects" ]; then
  echo "no object list at $objects"
  exit 1
fi
linked=$(grep -E "$pattern" "$objects" || true)
if [ -n "$linked" ]; then
  echo "$(basename "$module") links null forms or test objects:"
  echo "$linked"
  status=1
fi
units=$(readelf --debug-dump=info --dwarf-depth=1 "$module" 2>/dev/null | grep -A8 DW_TAG_compile_unit |
        grep DW_AT_name | sed 's/.*: //' | grep -E "$pattern" || true)
if [ -n "$units" ]; then
  echo "$(basename "$module") was built from null forms or test sources:"
  echo "$units"
  status=1
fi
[ $status -eq 0 ] && echo "$(basename "$module"): $(wc -l < "$objects") objects, no null form, no test object"
exit $status
