# Sourced: prepare_wine_prefix and the rest of wine.sh, for the scripts that
# take the prefix's setup by this name.
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
