"""The resources of a Windows program as icoutils' wrestool reads them: the
application manifest and the version resource (VS_VERSIONINFO), parsed here
so that a case can hold each field to what it must say.
"""

import struct
import subprocess
import xml.etree.ElementTree as ElementTree

RT_VERSION, RT_MANIFEST = 16, 24
# The one numbered 1: the version resource's, and the manifest Windows
# reads when it starts a program (CREATEPROCESS_MANIFEST_RESOURCE_ID).
FIRST = 1
FIXED_SIGNATURE = 0xFEEF04BD


def extract(path, kind, name=FIRST):
    """The raw bytes of a resource, or None when the program has none."""
    done = subprocess.run(["wrestool", "-x", "--raw", "--type=%d" % kind, "--name=%d" % name,
                           path], capture_output=True, check=True)
    return done.stdout or None


def manifest(path):
    """The program's application manifest, parsed, or None."""
    data = extract(path, RT_MANIFEST)
    return None if data is None else ElementTree.fromstring(data)


def _align(at):
    return (at + 3) & ~3


def _node(data, at):
    """One node of a version resource: (key, value bytes, is_text, children)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = _align(key_end + 2)
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at:value_at + value_size]
    children, child = [], _align(value_at + value_size)
    while child < end:
        children.append(_node(data, child))
        child = _align(child + struct.unpack_from("<H", data, child)[0])
    return key, value, is_text, children


def _version(most, least):
    return "%d.%d.%d.%d" % (most >> 16, most & 0xffff, least >> 16, least & 0xffff)


class VersionInfo:
    """A version resource: the fixed file and product versions (four numbers,
    dotted) and every string of its string tables, by name."""

    def __init__(self, data):
        key, fixed, _, children = _node(data, 0)
        if key != "VS_VERSION_INFO":
            raise AssertionError("the version resource is named %r" % key)
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from(
            "<6I", fixed)
        if signature != FIXED_SIGNATURE:
            raise AssertionError("the version resource has no fixed file information")
        self.file_version = _version(file_ms, file_ls)
        self.product_version = _version(product_ms, product_ls)
        self.strings = {}
        for name, _, _, tables in children:
            if name != "StringFileInfo":
                continue
            for _, _, _, entries in tables:
                for entry, value, is_text, _ in entries:
                    text = value.decode("utf-16-le") if is_text else value.decode("latin-1")
                    self.strings[entry] = text.rstrip("\0")


def version_info(path):
    """The program's version resource, parsed, or None."""
    data = extract(path, RT_VERSION)
    return None if data is None else VersionInfo(data)
