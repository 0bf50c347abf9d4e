# -*- coding: utf-8 -*-
"""What every talvane.admin module shares: the server, timeout and
pmap_port options, the client of the talvane_admin package, and failures
with the library's code.

The package is imported as the interpreter finds it (PYTHONPATH, or an
install under the interpreter's own paths); it finds the admin_client
library through TALVANE_ADMIN_LIBRARY, a copy beside the package, or the
system loader.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import time
import traceback

from ansible.module_utils.basic import AnsibleModule, missing_required_lib

try:
    import talvane_admin
except ImportError:
    talvane_admin = None
    IMPORT_ERROR = traceback.format_exc()
else:
    IMPORT_ERROR = None

# The codes after which the call did not reach the server: the failure
# carries a diagnosis of why.
UNREACHED_CODES = (-110, -180)
# The export each Client method calls.
EXPORT_OF = dict((method, export) for export, method in talvane_admin.EXPORTS.items()) \
    if talvane_admin else {}
EXPORT_OF.update(take_exclusive_use="GetGiveRemoteTaskServExclUse",
                 give_back_exclusive_use="GetGiveRemoteTaskServExclUse")


def argument_spec(**own):
    """The options every module takes (documented in the doc fragment
    talvane.admin.talvane), with the module's own."""
    # The action fills server in from the inventory host.
    spec = dict(server=dict(type="str"), timeout=dict(type="float"),
                pmap_port=dict(type="int"))
    spec.update(own)
    return spec


class TalvaneModule(AnsibleModule):
    """An AnsibleModule that reaches one task server through talvane_admin."""

    server = None  # until the arguments are read: see fail_json

    def __init__(self, argument_spec, **kwargs):
        # The module's time runs from here: its timeout bounds all its calls.
        self.started = time.monotonic()
        kwargs.setdefault("supports_check_mode", True)
        super(TalvaneModule, self).__init__(argument_spec=argument_spec, **kwargs)
        if talvane_admin is None:
            self.fail_json(msg=missing_required_lib(
                "talvane_admin",
                reason="to reach the task server (put its folder on PYTHONPATH; the library "
                       "is found through TALVANE_ADMIN_LIBRARY, beside the package, or the "
                       "system loader)"),
                exception=IMPORT_ERROR)
        self.server = self.params["server"]
        if not self.server:
            self.fail_json(msg="server is needed: the host name of the task server (the "
                               "collection's action gives the inventory host's ansible_host)")
        self.sent = []  # the writes sent so far, by name
        self.timeout = self.params["timeout"]
        try:
            self.client = talvane_admin.Client(self.server, timeout=self.timeout,
                                               pmap_port=self.params["pmap_port"])
            if self.timeout is not None:
                # Each call gets what is left of the module's time, and one
                # begun after it sends nothing.
                self.client.deadline = self.started + self.timeout
        except OSError as e:
            self.fail_json(msg="cannot use the admin_client library: %s" % e)
        except (ValueError, TypeError) as e:
            self.fail_json(msg=str(e))

    def named_server(self):
        """The server a failure names: once the arguments are read, the one
        the module reaches; before (a failed argument check), the one given."""
        if self.server:
            return self.server
        params = getattr(self, "params", None)
        given = params.get("server") if isinstance(params, dict) else None
        return given if isinstance(given, str) and given else None

    def exit_json(self, **kwargs):
        kwargs.setdefault("server", self.server)
        super(TalvaneModule, self).exit_json(**kwargs)

    def exit_diff(self, what, before, after, **result):
        """Exits with ``result``: changed when a write was sent (or in check
        mode would be), the writes as ``actions``, and in diff mode ``before``
        and ``after`` under the header SERVER WHAT."""
        result.setdefault("changed", bool(self.sent))
        result.setdefault("actions", self.sent)
        if self._diff:
            header = "%s %s" % (self.server, what)
            result["diff"] = dict(before=before, after=after, before_header=header,
                                  after_header=header)
        self.exit_json(**result)

    def fail_json(self, msg, **kwargs):
        """Fails naming the server, as ``server`` and at the start of ``msg``."""
        server = self.named_server()
        kwargs.setdefault("server", server)
        if server and not msg.startswith(server + ": "):
            msg = "%s: %s" % (server, msg)
        super(TalvaneModule, self).fail_json(msg, **kwargs)

    def check(self, what, method, *args, **kwargs):
        """Fails, sending nothing, when the client would refuse ``method``'s
        arguments: the package's own checks of every value (the C type's
        range, a NUL, a name's room). ``what`` names the module's option in
        the message where the package's parameter has another name."""
        try:
            self.client.check_arguments(method, *args, **kwargs)
        except talvane_admin.TalvaneAdminError as e:
            self.fail_error(e, what=what)
        except (ValueError, TypeError, OverflowError) as e:
            self.fail_json(msg="%s%s" % ("%s: " % what if what else "", e))

    def fail_code(self, code, method):
        """Fails as a call of ``method`` answered with ``code`` would: what
        check mode reports where it knows the run would fail so."""
        self.fail_error(talvane_admin.errors.error_for(
            code, talvane_admin.message(code), self.server, EXPORT_OF[method]))

    def call(self, what, *args, **kwargs):
        """One call of the client; a result code other than 0 fails the module."""
        try:
            return what(*args, **kwargs)
        except talvane_admin.TalvaneAdminError as e:
            self.fail_error(e)
        except (ValueError, TypeError, OverflowError) as e:  # refused before anything is sent
            self.fail_json(msg=str(e))
        return None  # not reached: fail_json exits

    def write(self, name, what, *args):
        """One write, named ``name`` in the result's ``actions``: sent once
        (the client never sends a request twice), and not at all in check
        mode. A failure fails the module, changed when an earlier write of
        this task went through."""
        if not self.check_mode:
            self.call(what, *args)
        self.sent.append(name)

    def fail_error(self, error, what=None, **extra):
        """Fails with the library's code and message (after ``what``, where
        given); after a call that did not reach the server, also with the
        diagnosis of why."""
        diagnosis = None
        msg = "%s%d: %s" % ("%s: " % what if what else "", error.code, error.message)
        outcome = getattr(error, "outcome", "failed")
        if getattr(error, "timed_out", False):
            msg += ": timed out%s (outcome %s%s)" % (
                "" if self.timeout is None else
                ": the module's timeout of %g s ran out" % self.timeout,
                outcome, ": the write went out and may have been carried out"
                if outcome == "unknown" else "")
        if error.code in UNREACHED_CODES:
            diagnosis = self.diagnosis(getattr(error, "timed_out", False))
            msg += ": %s; %s" % (diagnosis["found"], diagnosis["next"])
        self.fail_json(msg=msg, code=error.code, message=error.message, diagnosis=diagnosis,
                       export=error.export_name, outcome=outcome,
                       timed_out=bool(getattr(error, "timed_out", False)),
                       write_sent=bool(getattr(error, "write_sent", False)),
                       changed=bool(self.sent) and not self.check_mode, actions=self.sent,
                       **extra)

    def diagnosis(self, timed_out=False):
        """Why a call did not reach the server, as a dict (``cause``, ``found``,
        ``next``). The package finds out with requests of its own, never the
        failed one again, so nothing is sent twice; ``timed_out``: the call's
        time ran out."""
        try:
            found = self.client.diagnose(timed_out)
        except Exception as e:  # the failure stays as it was, with why the diagnosis failed
            return dict(cause="", found="no diagnosis: %s" % e, next="")
        return dict(cause=found.cause, found=found.found, next=found.next)


def entry_dict(entry):
    """An ACL or role entry as the modules return it."""
    return dict(name=entry.name, value1=entry.value1, value2=entry.value2)


def packed_entries(data):
    """The entries of a packed task or subsystem list whose bytes are text
    (UTF-8, no control bytes but TAB and the entry ends), each a list of its
    TAB-separated fields; entries end at a NUL or a line end. None when the
    bytes are not such text: their packing is not known here."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    if any((ord(ch) < 0x20 and ch not in "\t\n\r\0") or ord(ch) == 0x7F for ch in text):
        return None
    entries = []
    for line in text.replace("\r", "\0").replace("\n", "\0").split("\0"):
        if line:
            entries.append(line.split("\t"))
    return entries


def packed_list(data):
    """A packed list as the modules return it: its size, its exact bytes in
    hexadecimal, and its entries where the bytes are text."""
    out = dict(size=len(data), hex=data.hex())
    entries = packed_entries(data)
    if entries is not None:
        out["entries"] = entries
    return out
