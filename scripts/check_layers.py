#!/usr/bin/env python3
"""Fails when a library of the program links a library of a higher layer, or
when a library below the views links a display library (Qt Gui or Widgets).

The link graph is CMake's own (cmake --graphviz over a configured build
folder), so it sees every target_link_libraries, not only the project's
helper. Every kestrany_* library must have a layer in the table below: a new
library without one fails the check, so the map stays complete.

    scripts/check_layers.py [BUILD_DIR]      (default: build)
"""

import os
import re
import subprocess
import sys
import tempfile

# Lowest first. A library may link libraries of its own layer or below.
LAYERS = [
    ("base", ["kestrany_base"]),
    ("diff", ["kestrany_usir", "kestrany_diff", "kestrany_merge", "kestrany_byte_diff"]),
    ("frontends", ["kestrany_frontend_*", "kestrany_frontends"]),
    ("semantic", ["kestrany_semantic"]),
    ("text and remote", ["kestrany_text", "kestrany_text_export", "kestrany_syntax",
                         "kestrany_tree_sitter", "kestrany_remote_core", "kestrany_remote_http", "kestrany_ssh",
                         "kestrany_ftp", "kestrany_cloud",
                         "kestrany_remote_dispatch", "kestrany_launch", "kestrany_quick_actions*",
                         "kestrany_pdf", "kestrany_pdf_fonts", "kestrany_pdf_content",
                         "kestrany_pdf_text", "kestrany_folders",
                         "kestrany_archive", "kestrany_folder_ops", "kestrany_office", "kestrany_git"]),
    ("cli", ["kestrany_cli_options", "kestrany_cli_output", "kestrany_cli", "kestrany_cli_remote",
             "kestrany_cli_remote_listers"]),
    ("model", ["kestrany_model", "kestrany_remote_controller", "kestrany_update"]),
    ("ui", ["kestrany_l10n", "kestrany_ui_views", "kestrany_pdf_render"]),
    ("views", ["kestrany_page_host", "kestrany_memory_page_host", "kestrany_source_bar", "kestrany_text_bars",
               "kestrany_text_views", "kestrany_merge_views",
               "kestrany_folder_views", "kestrany_binary_views", "kestrany_image_views", "kestrany_pdf_views",
               "kestrany_office_views", "kestrany_ssh_views", "kestrany_git_views",
               "kestrany_settings_views", "kestrany_update_views"]),
    ("shell", ["kestrany_shell*", "kestrany_window", "kestrany"]),
]

# Layers from here up may use the display.
FIRST_DISPLAY_LAYER = "ui"
DISPLAY_LIBRARIES = {"Qt6::Gui", "Qt6::Widgets", "Qt6::Svg", "Qt6::OpenGL"}


def layer_of(name):
    for index, (_, patterns) in enumerate(LAYERS):
        for pattern in patterns:
            if pattern.endswith("*") and name.startswith(pattern[:-1]):
                return index
            if name == pattern:
                return index
    return None


def read_graph(build_dir):
    with tempfile.TemporaryDirectory(prefix="kestrany_layers_") as folder:
        dot = os.path.join(folder, "links.dot")
        subprocess.run(["cmake", "--graphviz=" + dot, "."], cwd=build_dir, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(dot, encoding="utf-8") as f:
            text = f.read()
    names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
    edges = set()
    for source, target in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        edges.add((names[source], names[target]))
    return set(names.values()), edges


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    targets, edges = read_graph(build_dir)
    display_from = [name for name, _ in LAYERS].index(FIRST_DISPLAY_LAYER)
    faults = []
    for name in sorted(targets):
        if name.startswith("kestrany") and not name.startswith("kestrany_test_main") \
                and not name.startswith("kestrany_gui_test_main") and layer_of(name) is None:
            faults.append(f"{name} has no layer: add it to the table in {sys.argv[0]}")
    for source, target in sorted(edges):
        source_layer = layer_of(source)
        if source_layer is None:
            continue  # tests, benchmarks and outside libraries
        target_layer = layer_of(target)
        if target_layer is not None and target_layer > source_layer:
            faults.append(f"{source} ({LAYERS[source_layer][0]}) links {target} "
                          f"({LAYERS[target_layer][0]}), a higher layer")
        if target in DISPLAY_LIBRARIES and source_layer < display_from:
            faults.append(f"{source} ({LAYERS[source_layer][0]}) links {target}: "
                          "only the ui layer and above may use the display")
    for fault in faults:
        print("layer check: " + fault)
    if faults:
        return 1
    print(f"layer check: {sum(1 for t in targets if layer_of(t) is not None)} libraries, "
          "every link points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
