; Highlighting for JavaScript (with JSX). Later patterns win over earlier ones on the same bytes.

(identifier) @variable

((identifier) @type
  (#match? @type "^[A-Z][a-z0-9]"))

((identifier) @constant
  (#match? @constant "^_*[A-Z][A-Z0-9_]*$"))

((identifier) @variable.builtin
  (#any-of? @variable.builtin "arguments" "module" "exports" "require" "console" "window" "document" "globalThis"))

(property_identifier) @property
(shorthand_property_identifier) @property
(shorthand_property_identifier_pattern) @variable
(private_property_identifier) @property
(statement_identifier) @label

(formal_parameters (identifier) @variable.parameter)
(formal_parameters (assignment_pattern left: (identifier) @variable.parameter))
(arrow_function parameter: (identifier) @variable.parameter)

(class_declaration name: (identifier) @type.definition)
(class name: (identifier) @type.definition)
(new_expression constructor: (identifier) @constructor)

(function_declaration name: (identifier) @function)
(function_expression name: (identifier) @function)
(generator_function_declaration name: (identifier) @function)
(method_definition name: (property_identifier) @function.method)
(variable_declarator name: (identifier) @function value: [(function_expression) (arrow_function)])
(call_expression function: (identifier) @function.call)
(call_expression function: (member_expression property: (property_identifier) @function.method))

(this) @variable.builtin
(super) @variable.builtin

[
  "if" "else" "for" "while" "do" "break" "continue" "switch" "case" "default" "try" "catch"
  "finally" "throw" "await" "with" "debugger"
] @keyword.control

["return" "yield"] @keyword.return

["function" "async"] @keyword.function

["import" "export" "from"] @keyword.import

["var" "let" "const" "static" "get" "set" "using"] @keyword.storage

["class" "extends" "as" "of" "target" "meta"] @keyword

["new" "delete" "typeof" "instanceof" "in" "void"] @keyword.operator

[(true) (false)] @boolean
[(null) (undefined)] @constant.builtin

(number) @number
(string) @string
(template_string) @string
(escape_sequence) @string.escape
(regex) @string.regex
(optional_chain) @operator

(comment) @comment
((comment) @comment.doc
  (#match? @comment.doc "^/\\*\\*[^*/]"))
(hash_bang_line) @comment

(jsx_opening_element name: (identifier) @tag)
(jsx_closing_element name: (identifier) @tag)
(jsx_self_closing_element name: (identifier) @tag)
(jsx_attribute (property_identifier) @tag.attribute)

[
  "=" "+=" "-=" "*=" "/=" "%=" "**=" "&=" "|=" "^=" "<<=" ">>=" ">>>=" "&&=" "||=" "??="
  "+" "-" "*" "/" "%" "**" "++" "--"
  "==" "===" "!=" "!==" "<" ">" "<=" ">="
  "&&" "||" "!" "??"
  "&" "|" "^" "~" "<<" ">>" ">>>"
  "=>" "..." "?"
] @operator

["(" ")" "[" "]" "{" "}"] @punctuation.bracket
[";" "," "." ":"] @punctuation.delimiter

; Tokens inside these constructs keep the construct's colour over the general rules above.
(template_substitution
  "${" @punctuation.special
  "}" @punctuation.special) @embedded
(regex "/" @string.regex)
