import sys

from tests.package.cases import SUITE

sys.exit(SUITE.main())
