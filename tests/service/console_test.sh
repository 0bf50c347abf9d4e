#!/usr/bin/env bash
# console_test.sh TALVANE_ADMIN: the database service commands against a
# fresh simulator (with_sim.sh sets TALVANE_SIM_PORT and ONCRPC_PMAP_PORT).
# The steps build on each other: they run in this order.
set -u
admin=$1
source "$(dirname "$0")/../e2e/console_lib.sh"

expect "db status" 0 '^database status: 1$' "$ok" -- "${s[@]}" db status
expect "status" 0 '^status word 0x00000001: bit 0 = 1, bits 1-2 = 0, bit 3 = 0$' "$ok" -- \
  "${s[@]}" status
expect "status json" 0 '^\{"code":0,"message":"No error\.","statusWord":1,"statusBit0":1,"statusBits1To2":0,"statusBit3":0\}$' \
  "$ok" -- "${s[@]}" --json status
expect "db stop" 0 '^$' "$ok" -- "${s[@]}" db stop --option -1
expect "stopped" 0 '^\{"code":0,"message":"No error\.","databaseStatus":0\}$' "$ok" -- "${s[@]}" --json db status
expect "db start" 0 '^$' "$ok" -- "${s[@]}" db start
expect "db stop --cluster" 0 '^$' "$ok" -- "${s[@]}" db stop --cluster --option 2
expect "db start --cluster" 0 '^$' "$ok" -- "${s[@]}" db start --cluster
expect "db cluster" 0 '^in a failover cluster: no$' "$ok" -- "${s[@]}" db cluster
expect "db cluster json" 0 '^\{"code":0,"message":"No error\.","inFailoverCluster":false\}$' "$ok" -- "${s[@]}" --json db cluster
expect "state set" 0 '^$' "$ok" -- "${s[@]}" state set -3
expect "state get" 0 '^database state: -3$' "$ok" -- "${s[@]}" state get
expect "state get json" 0 '^\{"code":0,"message":"No error\.","state":-3\}$' "$ok" -- "${s[@]}" --json state get

expect "system account not set" 1 '^$' '^-103: Cannot open key TALVANE_SYSTEM_ACCOUNT\.$' -- \
  "${s[@]}" account get
expect "account set DOMAIN\\USER" 0 '^$' "$ok" -- "${s[@]}" account set 'MY"DOM\admin'
expect "account get" 0 '^system account: MY"DOM\\admin$' "$ok" -- "${s[@]}" account get
expect "account get json" 0 '^\{"code":0,"message":"No error\.","account":"system","domain":"MY\\"DOM","user":"admin"\}$' "$ok" -- \
  "${s[@]}" --json account get
expect "set by another account" 1 '^$' '^-119: ' -- "${s[@]}" account set X y
expect "service account" 0 '^task server service account: SIMHOST\\tasksrv$' "$ok" -- \
  "${s[@]}" account get --service
expect "service account json" 0 '^\{"code":0,"message":"No error\.","account":"service","domain":"SIMHOST","user":"tasksrv"\}$' \
  "$ok" -- "${s[@]}" --json account get --service

expect "lock take" 0 '^exclusive use taken, lock id 19457$' "$ok" -- "${s[@]}" lock take
expect "refused while locked" 1 '^$' '^-126: ' -- "${s[@]}" db status
expect "lock take while locked, json" 1 '^\{"code":-124,"message":"Talvane service is already locked exclusively"\}$' '^$' -- \
  "${s[@]}" --json lock take
expect "release with another id" 1 '^$' '^-125: ' -- "${s[@]}" lock release 1
expect "lock release" 0 '^$' "$ok" -- "${s[@]}" lock release 19457
expect "release without a lock" 1 '^$' '^-131: ' -- "${s[@]}" lock release 19457
expect "lock take json" 0 '^\{"code":0,"message":"No error\.","lockId":19458\}$' "$ok" -- "${s[@]}" --json lock take
expect "release without an id" 1 '^$' '^-125: ' -- "${s[@]}" lock release
expect "release the second lock" 0 '^$' "$ok" -- "${s[@]}" lock release 0x4C02

expect "--quiet hides the message of 0" 0 '^database state: -3$' '^$' -- "${s[@]}" --quiet state get
expect "--quiet keeps a failure's message" 1 '^$' '^-131: ' -- "${s[@]}" --quiet lock release 7

expect "unmask" 0 '^status word 0x0000000F: bit 0 = 1, bits 1-2 = 3, bit 3 = 1$' '^$' -- unmask 15
expect "unmask json" 0 '^\{"code":0,"message":"No error\.","statusWord":6,"statusBit0":0,"statusBits1To2":3,"statusBit3":0\}$' \
  '^$' -- --json unmask 6
expect "unmask needs a word" 2 '^$' 'unmask needs one WORD' -- unmask
expect "db start with a stray word" 2 '^$' 'unexpected argument now' -- "${s[@]}" db start now
expect "db stop, bad option" 2 '^$' 'bad --option x' -- "${s[@]}" db stop --option x
expect "state set needs a number" 2 '^$' 'bad STATE high \(an integer from' -- "${s[@]}" state set high
expect "lock, unknown word" 2 '^$' 'unknown command lock keep \(lock takes: take, release\)' -- \
  "${s[@]}" lock keep
expect "account set, one word" 2 '^$' 'account set needs DOMAIN USER' -- "${s[@]}" account set admin

finish
