; Highlighting for Python. Later patterns win over earlier ones on the same bytes.

(identifier) @variable

((identifier) @type
  (#match? @type "^[A-Z][a-z0-9]"))

((identifier) @constant
  (#match? @constant "^_*[A-Z][A-Z0-9_]*$"))

((identifier) @variable.builtin
  (#any-of? @variable.builtin "self" "cls"))

(attribute attribute: (identifier) @variable.member)
(keyword_argument name: (identifier) @variable.parameter)
(parameters (identifier) @variable.parameter)
(default_parameter name: (identifier) @variable.parameter)
(typed_parameter (identifier) @variable.parameter)
(typed_default_parameter name: (identifier) @variable.parameter)
(lambda_parameters (identifier) @variable.parameter)

(type (identifier) @type)
(class_definition name: (identifier) @type.definition)

(call function: (identifier) @function.call)
(call function: (attribute attribute: (identifier) @function.method))
(function_definition name: (identifier) @function)
(decorator) @attribute
(decorator (identifier) @attribute)

((call function: (identifier) @function.builtin)
  (#any-of? @function.builtin
    "abs" "all" "any" "bin" "bool" "bytearray" "bytes" "callable" "chr" "classmethod" "dict"
    "dir" "divmod" "enumerate" "eval" "exec" "filter" "float" "format" "frozenset" "getattr"
    "globals" "hasattr" "hash" "help" "hex" "id" "input" "int" "isinstance" "issubclass" "iter"
    "len" "list" "locals" "map" "max" "min" "next" "object" "oct" "open" "ord" "pow" "print"
    "property" "range" "repr" "reversed" "round" "set" "setattr" "slice" "sorted"
    "staticmethod" "str" "sum" "super" "tuple" "type" "vars" "zip" "__import__"))

(import_statement name: (dotted_name (identifier) @module))
(import_from_statement module_name: (dotted_name (identifier) @module))
(aliased_import alias: (identifier) @module)

[
  "if" "elif" "else" "for" "while" "break" "continue" "try" "except" "finally" "raise"
  "with" "match" "case" "pass" "async" "await" "assert"
] @keyword.control

["return" "yield"] @keyword.return

["def" "lambda"] @keyword.function

["import" "from" "as"] @keyword.import

["class" "global" "nonlocal" "del" "type" "exec" "print"] @keyword

["and" "or" "not" "in" "is"] @keyword.operator

[(true) (false)] @boolean
(none) @constant.builtin
(ellipsis) @constant.builtin

(integer) @number
(float) @number

(string) @string
(escape_sequence) @string.escape
((expression_statement (string) @comment.doc)
  (#has-parent? @comment.doc "block" "module"))

(comment) @comment

[
  "=" "+=" "-=" "*=" "/=" "//=" "%=" "**=" "&=" "|=" "^=" "<<=" ">>=" "@=" ":="
  "+" "-" "*" "/" "//" "%" "**" "@"
  "==" "!=" "<" ">" "<=" ">=" "<>"
  "&" "|" "^" "~" "<<" ">>" "->"
] @operator

["(" ")" "[" "]" "{" "}"] @punctuation.bracket
["," "." ":" ";"] @punctuation.delimiter

; Tokens inside these constructs keep the construct's colour over the general rules above.
(interpolation
  "{" @punctuation.special
  "}" @punctuation.special) @embedded
(decorator "@" @attribute)
