# shellcheck shell=bash
# What a whole update run on the throwaway installation of tools/make-demo-install
# must leave behind, whichever build ran it. Sourced by the black-box tests; each
# check calls the caller's fail <text> for every difference it finds.
#
#   check_log <log text>
#       the log ends with the completion banner and reports no failure.
#   check_installation <talmo folder> <copy from before the run> <payload folder>
#                      <uninstall program> <procedure text folder> <work folder>
#       every installed file against the payload it came from, the ".bak" copies,
#       the procedure texts in each "sql" folder, and nothing else written.
#   check_journals <installation folder> <procedure text folder> <work folder>
#       the statements each database received, in order.
#   run_state <work folder> [<TDS server record>]
#       what the run has done so far, for a wait that gives up: the program's own
#       output (<work folder>/program.log), the statements each database of the
#       installation in <work folder>/install received, and the TDS server's log.

check_log() {
  local log=$1
  local banner=$'\n*************************************\nUPDATE PROCESS COMPLETED SUCCESSFULLY\n*************************************'
  if [[ $log != *"$banner" ]]; then
    fail "the log does not end with the completion banner:"; printf '%s\n' "$log" | tail -n 20
  fi
  [[ $log != *"FATAL"* && $log != *"Error Opening"* ]] || fail "the log reports a failure"
}

check_installation() {
  local talmo=$1 before=$2 payload=$3 uninstaller=$4 sql=$5 work=$6
  local expected_files=() row component target source file name names

  # installed/previous <component folder> <relative Windows path>: the host path of
  # a target now and before the run.
  installed() { realpath -m "$talmo/$1/${2//\\//}"; }
  previous() { realpath -m "$before/$1/${2//\\//}"; }
  # check_copy <target> <source> <name>: the target holds the source's bytes.
  check_copy() {
    if ! cmp -s "$1" "$2"; then fail "$3 differs from $2"; fi
  }
  # check_backup <component> <relative path>: the ".bak" beside the target holds the
  # file that was in place before the run; a ".bak" that was there already stays as
  # it was; with no file in place there is none.
  check_backup() {
    local now old
    now=$(installed "$1" "$2") old=$(previous "$1" "$2")
    if [[ -e $old.bak ]]; then
      check_copy "$now.bak" "$old.bak" "$1\\$2.bak (kept from before)"
      expected_files+=("$now.bak")
    elif [[ -e $old ]]; then
      check_copy "$now.bak" "$old" "$1\\$2.bak"
      expected_files+=("$now.bak")
    elif [[ -e $now.bak ]]; then
      fail "$1\\$2.bak made with no file in place"
    fi
  }

  # The manifests: component|relative target|payload file.
  local rows=(
    "TALMO Manager|TALMOManager.bat|TALMOMANAGER.bat"
    "TALMO Manager|images\\SplashScreen.jpg|MSPLASH.jpg"
    "TALMO Manager|talmo_admin.jar|TALMOADMIN.jar"
    "TALMO Manager|..\\calendar.jar|CALENDAR.jar"
    "TALMO Manager|..\\jdom.jar|JDOM.jar"
    "TALMO Manager|..\\Compliance_Report_Template.xls|COMPLY.xls"
    "TALMO Manager|..\\Reports\\Effort_Report_Template.xlt|EFFORT.xlt"
    "TALMO Manager|..\\Reports\\Detail_Report_Template.xlt|DETAIL.xlt"
    "TALMO Manager|..\\Reports\\SystemSummary_Report_Template.xlt|SYS_SUM.xlt"
    "TALMO Manager|..\\Reports\\OpenItems_Report_Template.xlt|OPENQ.xlt"
    "TALMO Manager|..\\Reports\\SystemID(M)_Report_Template.xlt|SYS_ID.xlt"
    "TALMO System|TALMOSystem.bat|TALMOSYSTEM.bat"
    "TALMO System|images\\SplashScreen.jpg|SSPLASH.jpg"
    "TALMO System|talmo.jar|TALMO.jar"
    "TALMO System|..\\sfc.jar|SFC.jar"
    "TALMO System|..\\symbeans.jar|SYMBEANS.jar"
    "TALMO System|..\\xercesImpl.jar|XERCESIMPL.jar"
    "TALMO System|..\\xmlParserAPIs.jar|XMLAPI.jar"
    "TALMO System|..\\Reports\\SystemID(S)_Report_Template.xlt|SYS_IDS.xlt"
    "TALMO System|..\\license.txt|LICENSE.txt"
    "TALMO System|..\\UnInstall.exe|-"
    "TALMO System|..\\DbManager.exe|DBMANAGER.exe"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r component target source <<<"$row"
    file=$(installed "$component" "$target")
    [[ $source == - ]] && source=$uninstaller || source=$payload/$source
    check_copy "$file" "$source" "$component\\$target"
    expected_files+=("$file")
    check_backup "$component" "$target"
  done

  # The procedure texts: the embedded text with CR LF line ends. Talmo System keeps
  # only the two procedures it uses.
  for component in "TALMO System" "TALMO Manager"; do
    names=(sp_SaveAnsweredQuestion.sql sp_SaveComponent.sql)
    [[ $component == "TALMO Manager" ]] &&
      names+=(sp_SearchSavedAssessments.sql sp_getSummarySystemSensitivity.sql)
    for name in "${names[@]}"; do
      sed 's/$/\r/' "$sql/$name" >"$work/expected.sql"
      file=$(installed "$component" "sql\\$name")
      check_copy "$file" "$work/expected.sql" "$component\\sql\\$name"
      expected_files+=("$file")
      check_backup "$component" "sql\\$name"
    done
  done

  # The record of the complete update: this kit's version and payload, in UTC.
  local record=$talmo/last-update.txt
  if [[ ! -f $record ]]; then
    fail "no record of the complete update at $record"
  elif ! tr -d '\r' <"$record" | grep -qxE 'completed=[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC' ||
    ! tr -d '\r' <"$record" | grep -qxE 'payload=sha256:[0-9a-f]{64}' ||
    ! tr -d '\r' <"$record" | grep -qx 'kit=1.0.0.1'; then
    fail "the record of the update is not whole: $(tr -d '\r' <"$record")"
  fi

  # Nothing else was written: the installation holds what it held before, the files
  # and backups above, the Reports folder and the record.
  while IFS= read -r -d '' file; do
    expected_files+=("$talmo/${file#"$before/"}")
  done < <(find "$before" -mindepth 1 -print0)
  expected_files+=("$talmo/Reports" "$record")
  printf '%s\n' "${expected_files[@]}" | sort -u >"$work/files.expected"
  find "$talmo" -mindepth 1 | sort >"$work/files.found"
  if ! diff -u "$work/files.expected" "$work/files.found" >"$work/files.diff"; then
    fail "the installation's files differ from what the run should leave:"
    cat "$work/files.diff"
  fi
}

check_journals() {
  local install=$1 sql=$2 work=$3 pair dsn name
  # What each database received, in order: the three schema statements, then for
  # each procedure its drop and the whole text that creates it. A procedure the
  # database has is dropped and created in one transaction; for a new one the drop
  # fails, which ends the transaction, and the create runs on its own.
  statement() { printf -- '-- statement %d\n' "$(wc -c <"$1")"; cat "$1"; printf '\n'; }
  text_statement() { printf '%s' "$1" >"$work/statement"; statement "$work/statement"; }
  event() { printf -- '-- %s\n' "$1"; }
  swap() {  # swap <text file name> existing|new
    local procedure
    procedure=$(grep -o 'create procedure [A-Za-z_]*' "$sql/$1.sql" | cut -d' ' -f3)
    event "autocommit off"
    text_statement "drop procedure  $procedure"
    if [[ $2 == existing ]]; then
      statement "$sql/$1.sql"; event commit; event "autocommit on"
    else
      event rollback; event "autocommit on"; statement "$sql/$1.sql"
    fi
  }
  schema() {
    text_statement " alter table component_criticality drop constraint asID9"
    text_statement " alter table conn_components drop constraint asID14"
    text_statement " alter table components ALTER COLUMN assessment_obj TEXT"
  }
  {
    schema
    swap sp_SaveAnsweredQuestion existing
    swap sp_SaveComponent existing
  } >"$work/system.journal"
  {
    schema
    swap sp_SaveAnsweredQuestion existing
    swap sp_SaveComponent existing
    swap sp_SearchSavedAssessments existing
    swap sp_getSummarySystemSensitivity new
  } >"$work/manager.journal"
  for pair in "TALMO_DEMO system" "TALMO_ADMIN_DEMO manager"; do
    read -r dsn name <<<"$pair"
    if ! cmp -s "$install/$dsn.journal" "$work/$name.journal"; then
      fail "the $name database received other statements than expected (journal $dsn):"
      diff -a "$work/$name.journal" "$install/$dsn.journal" | head -n 20
    fi
  done
}

run_state() {
  local work=$1 record=${2:-} journal
  echo "--- the program's output ---"; tail -n 20 "$work/program.log"
  for journal in "$work/install"/*.journal; do
    [[ -e $journal ]] || continue
    echo "--- $(basename "$journal"): $(grep -c '^-- ' "$journal") entries, the last:"
    grep '^-- ' "$journal" | tail -n 3
  done
  if [[ -n $record ]]; then
    echo "--- the TDS server's log ---"; tail -n 20 "$(sed -n 's/^log=//p' "$record")" 2>/dev/null
  fi
}
