# shellcheck shell=bash
# The Talmo folder in drive C: of a Wine prefix, where the Windows program looks for
# Talmo, filled by a test. The tests mark each folder they make there (as the C++
# fixtures do), so that a folder without the mark, somebody's own installation, is never
# replaced or removed.
#
#   refuse_unmarked_installation <folder>
#       fails the test, touching nothing, when <folder> exists without the mark.
#   place_fixture <installation folder> <folder>
#       <folder> becomes a marked copy of the installation (the VORNTALMO folder of
#       tools/make-demo-install). Called once refuse_unmarked_installation has passed,
#       and once the test's cleanup removes <folder>.

fixture_mark=.talmo-test-fixture

refuse_unmarked_installation() {
  if [[ -e $1 && ! -e $1/$fixture_mark ]]; then
    echo "FAIL $1 exists and is not a test fixture: left as it is"
    exit 1
  fi
}

place_fixture() {
  rm -rf "$2"
  mkdir -p "$2"
  cp -a "$1/." "$2/"
  : >"$2/$fixture_mark"
}
