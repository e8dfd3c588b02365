"""Runs the named tests of one unittest case class, as CTest calls them:
exit 1 on a failure, 77 when every selected test was skipped."""

import sys
import unittest


def run(case, names):
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromNames(names, sys.modules[case.__module__]) if names \
        else loader.loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
