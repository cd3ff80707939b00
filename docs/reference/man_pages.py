#!/usr/bin/python3
"""Section-3 man pages from Doxygen's XML of the public headers.

One page per function (HRXOpen.3, hrxsim_wire.3), one per record (HRXDEVICE.3,
HRXSIM_PORT_STATE.3) and one per header (hrxdll32.3, hrxsim.3, hrxioctl.3) with its families'
overviews and constants. Doxygen's own man pages are one per family; readers ask for a function.

Usage: man_pages.py XML-DIR OUTPUT-DIR VERSION
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

MANUAL = "hrxdll32 reference"


def escape(text):
    """Roff-safe text: backslashes, and nothing a line could take for a request."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def start_safe(line):
    return "\\&" + line if line.startswith((".", "'")) else line


class Roff:
    """Renders Doxygen's description markup as man(7) roff, collecting the sections that a
    function page shows apart (parameters, return values)."""

    def __init__(self):
        self.parameters = []  # (name, roff text)
        self.returns = []  # roff text of the return sections
        self.retvals = []  # (value, roff text)

    # Inline markup, to one string.
    def inline(self, element):
        parts = [escape(element.text or "")]
        for child in element:
            parts.append(self.inline_child(child))
            parts.append(escape(child.tail or ""))
        return "".join(parts)

    def inline_child(self, child):
        tag = child.tag
        if tag in ("computeroutput", "ref", "bold"):
            return "\\fB" + self.inline(child) + "\\fR"
        if tag == "emphasis":
            return "\\fI" + self.inline(child) + "\\fR"
        if tag == "ulink":
            return self.inline(child) + " <" + escape(child.get("url", "")) + ">"
        if tag == "linebreak":
            return "\n.br\n"
        if tag == "sp":
            return " "
        if tag in ("ndash", "mdash"):
            return "\\(em" if tag == "mdash" else "\\(en"
        return self.inline(child)

    # Block markup, to a list of lines.
    def blocks(self, element):
        lines = []
        for para in element.findall("para"):
            lines += self.para(para)
        return lines

    def para(self, para):
        lines = []
        text = [escape(para.text or "")]

        def flush():
            joined = " ".join("".join(text).split())
            if joined:
                lines.append(".PP")
                lines.extend(start_safe(part) for part in joined.replace("\n", " ").split(" .br "))
            text.clear()

        for child in para:
            block = self.block_child(child)
            if block is None:
                text.append(self.inline_child(child))
            else:
                flush()
                lines += block
            text.append(escape(child.tail or ""))
        flush()
        return lines

    def block_child(self, child):
        tag = child.tag
        if tag == "parameterlist":
            items = [(self.names(item), self.blocks(item.find("parameterdescription")))
                     for item in child.findall("parameteritem")]
            (self.retvals if child.get("kind") == "retval" else self.parameters).extend(items)
            return []
        if tag == "simplesect":
            kind = child.get("kind")
            body = self.blocks(child)
            if kind == "return":
                self.returns += body
                return []
            title = {"see": "See also", "note": "Note", "warning": "Warning", "pre": "Before",
                     "post": "After"}.get(kind)
            if kind == "par":
                title = self.inline(child.find("title")) if child.find("title") is not None else ""
            return [".PP", "\\fB" + (title or "") + "\\fR"] + [
                line if line != ".PP" else ".br" for line in body[:2]] + body[2:]
        if tag == "itemizedlist" or tag == "orderedlist":
            lines = []
            for number, item in enumerate(child.findall("listitem"), 1):
                mark = "\\(bu" if tag == "itemizedlist" else "%d." % number
                body = self.blocks(item)
                lines += [".IP %s 3" % mark] + [line for line in body if line != ".PP"]
            return lines + [".PP"] if lines else []
        if tag == "programlisting":
            lines = [".PP", ".RS 4", ".nf"]
            for codeline in child.findall("codeline"):
                lines.append(start_safe(self.code(codeline)))
            return lines + [".fi", ".RE"]
        if tag == "table":
            return self.table(child)
        return None

    def names(self, item):
        return ", ".join(self.inline(name) for name in item.iter("parametername"))

    def code(self, element):
        parts = [escape(element.text or "")]
        for child in element:
            parts.append(" " if child.tag == "sp" else self.code(child))
            parts.append(escape(child.tail or ""))
        return "".join(parts)

    def table(self, table):
        rows = table.findall("row")
        columns = max((len(row.findall("entry")) for row in rows), default=0)
        if not columns:
            return []
        lines = [".PP", ".TS", "allbox;", " ".join(["l"] * columns) + "."]
        for row in rows:
            cells = []
            for entry in row.findall("entry"):
                text = " ".join(
                    " ".join(self.inline(para).split()) for para in entry.findall("para"))
                if entry.get("thead") == "yes":
                    text = "\\fB" + text + "\\fR"
                cells.append("T{\n" + start_safe(text) + "\nT}")
            lines.append("\t".join(cells))
        return lines + [".TE"]


def text_of(element):
    return " ".join("".join(element.itertext()).split()) if element is not None else ""


def brief(element):
    return text_of(element.find("briefdescription")).rstrip(".")


def header_of(member):
    return os.path.basename(member.find("location").get("file"))


def page(name, description, header, version):
    head = ["'\\\" t", '.TH "%s" 3 "" "hrxdll32 %s" "%s"' % (name, version, MANUAL), ".ad l", ".nh",
            ".SH NAME",
            "%s \\- %s" % (name, escape(description)), ".SH SYNOPSIS", ".nf",
            "#include <%s>" % header]
    return head


def function_page(member, family, siblings, version):
    name = member.findtext("name")
    roff = Roff()
    description = roff.blocks(member.find("detaileddescription"))
    params = [(p.findtext("declname"), "".join(p.find("type").itertext()))
              for p in member.findall("param") if p.findtext("declname")]
    prototype = "%s %s(" % ("".join(member.find("type").itertext()), name)
    arguments = ", ".join(type_and_name(kind, declname) for declname, kind in params) or "void"
    if len(prototype) + len(arguments) > 78:
        indent = " " * len(prototype)
        arguments = (",\n" + indent).join(type_and_name(kind, declname) for declname, kind in params)
    lines = page(name, brief(member), header_of(member), version)
    lines += ["", start_safe(escape(prototype + arguments + ");")), ".fi", ".SH DESCRIPTION"]
    lines += roff.blocks(member.find("briefdescription")) + description
    if roff.parameters:
        lines.append(".SH PARAMETERS")
        for names, body in roff.parameters:
            lines += [".TP", "\\fI" + names + "\\fR"] + [line for line in body if line != ".PP"]
    lines.append(".SH RETURN VALUE")
    lines += roff.returns
    for value, body in roff.retvals:
        lines += [".TP", "\\fB" + value + "\\fR"] + [line for line in body if line != ".PP"]
    see = [family] + [sibling for sibling in siblings if sibling != name]
    lines += [".SH SEE ALSO", ",\n".join(".BR %s (3)" % escape(other) for other in see)]
    return name, lines


def type_and_name(kind, declname):
    return kind + declname if kind.endswith("*") else kind + " " + declname


def record_page(compound, family, version):
    name = compound.findtext("compoundname")
    roff = Roff()
    lines = page(name, brief(compound), header_of(compound), version)
    fields = [m for m in compound.iter("memberdef") if m.get("kind") == "variable"]
    lines.append("")
    lines.append("typedef struct %s {" % name)
    for field in fields:
        declaration = "".join(field.find("type").itertext()) + " " + field.findtext("name")
        declaration = declaration.replace("* ", "*") if "* " in declaration else declaration
        lines.append(start_safe(escape("    " + declaration + field.findtext("argsstring") + ";")))
    lines += ["} %s;" % name, ".fi", ".SH DESCRIPTION"]
    lines += roff.blocks(compound.find("briefdescription"))
    lines += roff.blocks(compound.find("detaileddescription"))
    lines.append(".SH FIELDS")
    for field in fields:
        body = roff.blocks(field.find("briefdescription")) + roff.blocks(
            field.find("detaileddescription"))
        lines += [".TP", "\\fB" + escape(field.findtext("name")) + "\\fR"]
        lines += [line for line in body if line != ".PP"]
    lines += [".SH SEE ALSO", ".BR %s (3)" % family]
    return name, lines


def overview_page(header, compound, groups, version):
    """The header's page: its description, then each family with its overview, functions and
    constants."""
    name = os.path.splitext(header)[0]
    roff = Roff()
    lines = page(name, brief(compound), header, version) + [".fi", ".SH DESCRIPTION"]
    lines += roff.blocks(compound.find("briefdescription"))
    lines += roff.blocks(compound.find("detaileddescription"))
    for group in groups:
        lines += [".SH " + escape(group.findtext("title")).upper()]
        lines += roff.blocks(group.find("briefdescription"))
        lines += roff.blocks(group.find("detaileddescription"))
        members = list(group.iter("memberdef"))
        for member in members:
            kind = member.get("kind")
            member_name = member.findtext("name")
            if kind == "function":
                lines += [".TP", ".BR %s (3)" % escape(member_name), escape(brief(member)) + "."]
            elif kind == "define":
                value = text_of(member.find("initializer"))
                label = "\\fB%s\\fR %s" % (escape(member_name), escape(value))
                lines += [".TP", start_safe(label), escape(text_of(member.find("briefdescription")))
                          + " " + escape(text_of(member.find("detaileddescription")))]
            elif kind == "typedef" and member_name in records:
                lines += [".TP", ".BR %s (3)" % escape(member_name),
                          escape(brief(member)) + "."]
    pages = sorted(page_name for page_name in families.get(name, []))
    lines += [".SH SEE ALSO", ",\n".join(".BR %s (3)" % escape(other) for other in pages)
              or "hrxdll32(3)"]
    return name, lines


records = set()
families = {}


def main():
    xml_dir, out_dir, version = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    index = ET.parse(os.path.join(xml_dir, "index.xml")).getroot()

    def load(refid):
        return ET.parse(os.path.join(xml_dir, refid + ".xml")).getroot().find("compounddef")

    groups, files, structs = [], {}, []
    for compound in index.findall("compound"):
        kind = compound.get("kind")
        if kind == "group":
            groups.append(load(compound.get("refid")))
        elif kind == "file" and compound.findtext("name").endswith(".h"):
            files[compound.findtext("name")] = load(compound.get("refid"))
        elif kind == "struct":
            structs.append(load(compound.get("refid")))
            records.add(compound.findtext("name"))

    # Families in the order the headers define them.
    def group_header(group):
        located = [header_of(m) for m in group.iter("memberdef")]
        return located[0] if located else "hrxdll32.h"

    def defined_at(group):
        header = group_header(group)
        for path in sys.argv[4:]:
            if os.path.basename(path) == header:
                text = open(path, encoding="ascii").read()
                found = re.search(r"@(def|addto)group %s\b" % group.findtext("compoundname"), text)
                return (header, found.start() if found else 0)
        return (header, 0)

    groups.sort(key=defined_at)
    pages = {}
    for group in groups:
        header = os.path.splitext(group_header(group))[0]
        functions = [m.findtext("name") for m in group.iter("memberdef")
                     if m.get("kind") == "function"]
        for member in group.iter("memberdef"):
            if member.get("kind") == "function":
                name, lines = function_page(member, header, functions, version)
                pages[name] = lines
                families.setdefault(header, []).append(name)
    for compound in structs:
        header = os.path.splitext(header_of(compound))[0]
        name, lines = record_page(compound, header, version)
        pages[name] = lines
        families.setdefault(header, []).append(name)
    for header, compound in files.items():
        in_header = [g for g in groups if group_header(g) == header]
        name, lines = overview_page(header, compound, in_header, version)
        pages[name] = lines

    for name, lines in pages.items():
        with open(os.path.join(out_dir, name + ".3"), "w", encoding="utf-8") as out:
            out.write("\n".join(line for line in lines if line is not None) + "\n")
    print("man_pages: %d pages in %s" % (len(pages), out_dir))


if __name__ == "__main__":
    main()
