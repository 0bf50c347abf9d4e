"""Reads the status, lists the roles, and sets the ACL from a JSON file
(an array of {"name", "value1", "value2"}) under exclusive use.

    python3 admin_example.py HOST ACL.json
"""
import json
import sys

import talvane_admin


def main(host: str, acl_file: str) -> None:
    client = talvane_admin.Client(host)

    status = client.all_statuses()
    print(f"status word {status.word}: bit 0 = {status.bit0}, "
          f"bits 1-2 = {status.bits1_to_2}, bit 3 = {status.bit3}")
    for role in client.roles():
        print(f"role {role.name}: {role.value1}, {role.value2}")

    with open(acl_file, encoding="utf-8") as f:
        acl = [talvane_admin.AclEntry(e["name"], e["value1"], e["value2"]) for e in json.load(f)]
    with client.exclusive_use():  # given back however the block ends
        client.set_acl(acl)
    print(f"ACL set: {len(client.acl())} entries")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: admin_example.py HOST ACL.json")
    try:
        main(sys.argv[1], sys.argv[2])
    except talvane_admin.TalvaneAdminError as e:
        sys.exit(f"{e.code}: {e.message}")
