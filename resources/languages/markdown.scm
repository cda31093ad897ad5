; Highlighting for Markdown blocks: headings, code, quotes, lists, links and tables.

(atx_heading) @markup.heading
(setext_heading) @markup.heading
[
  (atx_h1_marker) (atx_h2_marker) (atx_h3_marker) (atx_h4_marker) (atx_h5_marker) (atx_h6_marker)
  (setext_h1_underline) (setext_h2_underline)
] @punctuation.special

(fenced_code_block) @markup.raw
(indented_code_block) @markup.raw
(fenced_code_block_delimiter) @punctuation.delimiter
(info_string) @label
(info_string (language) @label)

(block_quote) @markup.quote
(block_quote_marker) @punctuation.special

[
  (list_marker_plus) (list_marker_minus) (list_marker_star) (list_marker_dot)
  (list_marker_parenthesis)
] @markup.list
(task_list_marker_checked) @markup.list
(task_list_marker_unchecked) @markup.list

(thematic_break) @punctuation.special

(link_reference_definition (link_label) @markup.link)
(link_destination) @markup.link
(link_title) @string

(pipe_table_header) @markup.heading
(pipe_table_delimiter_row) @punctuation.delimiter
"|" @punctuation.delimiter

(backslash_escape) @string.escape
(html_block) @embedded
(minus_metadata) @embedded
(plus_metadata) @embedded
