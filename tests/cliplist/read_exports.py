#!/usr/bin/python3
"""Reads an export back with real parsers and prints what it found as JSON.

usage: read_exports.py csv|xml|fcpxml|html FILE
"""
import csv
import json
import sys
import xml.etree.ElementTree as ET


def read_csv(path):
    with open(path, newline='', encoding='utf-8') as f:
        return {"rows": list(csv.reader(f))}


def read_xmeml(path):
    root = ET.parse(path).getroot()
    clips = []
    for clip in root.findall('clip'):
        clips.append({
            "id": clip.get('id'),
            "name": clip.findtext('name'),
            "pathurl": clip.findtext('file/pathurl'),
            "reel": clip.findtext('file/timecode/reel/name'),
            "markers": [m.findtext('name') for m in clip.findall('marker')],
        })
    return {"root": root.tag, "clips": clips}


def read_fcpxml(path):
    root = ET.parse(path).getroot()
    project = root.find('project')
    return {
        "root": root.tag,
        "assets": [{"id": a.get('id'), "name": a.get('name'), "src": a.get('src')}
                   for a in project.find('resources').findall('asset')],
        "clips": [{"name": c.get('name'), "markers": [m.get('value') for m in c.findall('marker')]}
                  for c in project.findall('clip')],
    }


def read_html(path):
    import html5lib
    with open(path, 'rb') as f:
        doc = html5lib.parse(f, namespaceHTMLElements=False)
    enclosures = [d for d in doc.iter('div') if d.get('class') == 'clipEnclosure']
    return {
        "clipEnclosures": len(enclosures),
        "headings": [''.join(h.itertext()) for d in enclosures for h in d.iter('h2')],
        "videoIds": [v.get('id') for v in doc.iter('video')],
        "videoSources": [v.get('src') for v in doc.iter('video')],
        "onClicks": [a.get('onclick') for a in doc.iter('a') if a.get('onclick') is not None],
        "linkTexts": [''.join(a.itertext()) for a in doc.iter('a') if a.get('onclick') is not None],
        "scripts": len(list(doc.iter('script'))),
    }


READERS = {"csv": read_csv, "xml": read_xmeml, "fcpxml": read_fcpxml, "html": read_html}

if __name__ == '__main__':
    json.dump(READERS[sys.argv[1]](sys.argv[2]), sys.stdout, ensure_ascii=True)
